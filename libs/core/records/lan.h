// The JSON records of the LAN commands and of the counter's pairing file: the LAN role and
// status, the counter link's status, the paired counters as the main PC saw them, pairing
// codes, certificate fingerprints, main PCs found on the network and the pairing record.
// Also the LAN hub's clock operation. All direct form (members in declared order).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/records/json.h"
#include "libs/lan/discovery/found_main_pc.h"  // FoundMainPc, an item of the lan_discover answer

namespace qiv {

enum class LanRole { Single, Main, Counter };

// The counter link's status (lan_pair, lan_move_main, and inside LanStatus "counter").
struct CounterStatus {
  std::string device_id;
  std::string device_name;
  std::string main_name;
  std::string main_address;
  std::string store_name;
  bool connected = false;
  std::optional<std::string> error;
  std::int64_t clock_offset_ms = 0;
  std::optional<std::string> main_version;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::int64_t> retry_at;  // epoch ms
  std::uint32_t failed_attempts = 0;
  std::string fingerprint;
};

struct LanStatusSingle {};
struct LanStatusMain {
  bool listening = false;
  std::optional<std::uint16_t> port;
  std::vector<std::string> addresses;
  std::optional<std::string> error;  // why the hub is not serving
};
struct LanStatusCounter {
  CounterStatus status;
};
struct LanStatusUnpaired {
  std::string error;  // why this PC is not paired
};
// Tagged by "mode", which is written first.
using LanStatus = std::variant<LanStatusSingle, LanStatusMain, LanStatusCounter, LanStatusUnpaired>;

// One paired counter as the main PC last saw it.
struct CounterSeen {
  std::string device_id;
  std::optional<std::int64_t> last_seen_at;  // epoch ms
  std::string last_address;
};

struct PairingCode {
  std::string code;
  std::int64_t expires_at = 0;  // epoch ms
  std::string fingerprint;      // short form: four groups of four upper-case hex digits
  std::int64_t counters_used = 0;
};

struct CertificateFingerprint {
  std::string cert_sha256;  // 64 lower-case hex digits
  std::string fingerprint;  // short form
};

// The counter's pairing record, sealed in counter.json.
struct CounterConfig {
  std::string main_address;
  std::string cert_sha256;
  std::string device_id;
  std::string device_secret;
  std::string store_id;
  std::string store_name;
  std::string main_name;
  std::string device_name;
  std::int64_t paired_at = 0;  // epoch ms of this PC's clock
};

nlohmann::ordered_json lan_role_json(LanRole role);
nlohmann::ordered_json lan_status_json(const LanStatus& status);
nlohmann::ordered_json counter_status_json(const CounterStatus& status);
nlohmann::ordered_json counter_seen_json(const CounterSeen& seen);
nlohmann::ordered_json counter_seen_list_json(const std::vector<CounterSeen>& list);
nlohmann::ordered_json pairing_code_json(const PairingCode& code);
nlohmann::ordered_json certificate_fingerprint_json(const CertificateFingerprint& fp);
nlohmann::ordered_json found_main_pc_json(const FoundMainPc& found);
nlohmann::ordered_json found_main_pcs_json(const std::vector<FoundMainPc>& list);
nlohmann::ordered_json counter_config_json(const CounterConfig& config);
// The compact plaintext that counter.json seals.
std::string counter_config_text(const CounterConfig& config);

// Every member is required; unknown members are ignored.
RecordResult<CounterConfig> read_counter_config(const nlohmann::json& value);

// One row of the main PC's paired-counter query (device id, last seen time, last address) as
// a CounterSeen; none when the row is not an array starting with a text (the row is skipped).
// A last address that is an IPv4 address or a bracketed IPv6 address with a port gives the
// address alone; any other text is kept unchanged; no text gives "".
std::optional<CounterSeen> counter_seen_from_row(const nlohmann::json& row);

// The LAN hub handler's clock: built with the core's now_ms, replaced in tests.
struct HubClock {
  std::function<std::int64_t()> now;
};
HubClock hub_clock();
// The server time that every hub answer carries (epoch ms).
std::int64_t hub_now_ms(const HubClock& clock);

}  // namespace qiv
