/*
 * Converts the LAN records to ordered JSON and reads two of them back: the pairing record from its
 * JSON and a paired counter from a query row. The writers add their keys one after another, and
 * that order is the order of the output, so moving a line changes the text produced. List writers
 * call the single-record writer per item, and the full status reuses the counter link's members.
 * The row reader keeps a row whose time or address is unusable and drops it only when the device
 * id is not a text.
 */
#include "libs/core/records/lan.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "libs/core/common/clock.h"

namespace qiv {

namespace {

using Ordered = nlohmann::ordered_json;

// Adds to j without clearing it, so lan_status_json can write "mode" first and still share these
// members with counter_status_json.
void put_counter_status(Ordered& j, const CounterStatus& s) {
  j["deviceId"] = s.device_id;
  j["deviceName"] = s.device_name;
  j["mainName"] = s.main_name;
  j["mainAddress"] = s.main_address;
  j["storeName"] = s.store_name;
  j["connected"] = s.connected;
  j["error"] = or_null(s.error);
  j["clockOffsetMs"] = s.clock_offset_ms;
  j["mainVersion"] = or_null(s.main_version);
  j["latencyMs"] = or_null(s.latency_ms);
  j["retryAt"] = or_null(s.retry_at);
  j["failedAttempts"] = s.failed_attempts;
  j["fingerprint"] = s.fingerprint;
}

// A decimal port of 0 to 65,535 (leading zeros allowed), the whole text.
bool is_port(std::string_view text) {
  // Without this test an empty text would skip the loop and pass as port 0.
  if (text.empty()) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps value at 655,359 or less, so a long run of digits cannot
    // overflow. "65536" goes 6, 65, 655, 6553, 65536 and fails on the last digit.
    if (value > 65535) return false;
  }
  return true;
}

// The IP address of "a.b.c.d:port" or "[v6]:port" in its standard text form; none for any
// other text.
std::optional<std::string> socket_address_ip(const std::string& text) {
  std::string host;
  std::string_view port;
  int family = AF_INET;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:80" close is 4, so the host is the 3 characters from 1, "::1", and the port
    // starts at 6.
    std::size_t close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = std::string_view(text).substr(close + 2);
    family = AF_INET6;
  } else {
    // The last colon splits the text. An IPv6 address without brackets gets here too, and
    // inet_pton refuses it because the family is still AF_INET.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = std::string_view(text).substr(colon + 1);
  }
  if (!is_port(port)) return std::nullopt;
  // Sized for IPv6; an IPv4 address fills only the first four bytes.
  unsigned char addr[sizeof(in6_addr)];
  if (inet_pton(family, host.c_str(), addr) != 1) return std::nullopt;
  char out[INET6_ADDRSTRLEN];
  // Going to bytes and back gives one spelling per address: "0:0:0:0:0:0:0:1" comes out as "::1".
  if (inet_ntop(family, addr, out, sizeof out) == nullptr) return std::nullopt;
  return std::string(out);
}

}  // namespace

Ordered lan_role_json(LanRole role) {
  switch (role) {
    case LanRole::Single: return "single";
    case LanRole::Main: return "main";
    case LanRole::Counter: return "counter";
  }
  // Reached only by a value outside the three enumerators, which becomes JSON null.
  return nullptr;
}

Ordered lan_status_json(const LanStatus& status) {
  Ordered j = Ordered::object();
  if (std::holds_alternative<LanStatusSingle>(status)) {
    j["mode"] = "single";
  } else if (auto* m = std::get_if<LanStatusMain>(&status)) {
    j["mode"] = "main";
    j["listening"] = m->listening;
    j["port"] = or_null(m->port);
    j["addresses"] = m->addresses;
    j["error"] = or_null(m->error);
  } else if (auto* c = std::get_if<LanStatusCounter>(&status)) {
    j["mode"] = "counter";
    put_counter_status(j, c->status);
  } else if (auto* u = std::get_if<LanStatusUnpaired>(&status)) {
    j["mode"] = "unpaired";
    j["error"] = u->error;
  }
  return j;
}

Ordered counter_status_json(const CounterStatus& status) {
  Ordered j = Ordered::object();
  put_counter_status(j, status);
  return j;
}

Ordered counter_seen_json(const CounterSeen& seen) {
  Ordered j = Ordered::object();
  j["deviceId"] = seen.device_id;
  j["lastSeenAt"] = or_null(seen.last_seen_at);
  j["lastAddress"] = seen.last_address;
  return j;
}

Ordered counter_seen_list_json(const std::vector<CounterSeen>& list) {
  // Starting from an array makes an empty list "[]" rather than null.
  Ordered j = Ordered::array();
  for (const CounterSeen& seen : list) j.push_back(counter_seen_json(seen));
  return j;
}

Ordered pairing_code_json(const PairingCode& code) {
  Ordered j = Ordered::object();
  j["code"] = code.code;
  j["expiresAt"] = code.expires_at;
  j["fingerprint"] = code.fingerprint;
  j["countersUsed"] = code.counters_used;
  return j;
}

Ordered certificate_fingerprint_json(const CertificateFingerprint& fp) {
  Ordered j = Ordered::object();
  j["certSha256"] = fp.cert_sha256;
  j["fingerprint"] = fp.fingerprint;
  return j;
}

Ordered found_main_pc_json(const FoundMainPc& found) {
  Ordered j = Ordered::object();
  j["storeName"] = found.store_name;
  j["mainName"] = found.main_name;
  j["address"] = found.address;
  j["version"] = found.version;
  j["storeId"] = found.store_id;
  return j;
}

Ordered found_main_pcs_json(const std::vector<FoundMainPc>& list) {
  Ordered j = Ordered::array();
  for (const FoundMainPc& found : list) j.push_back(found_main_pc_json(found));
  return j;
}

Ordered counter_config_json(const CounterConfig& c) {
  Ordered j = Ordered::object();
  j["mainAddress"] = c.main_address;
  j["certSha256"] = c.cert_sha256;
  j["deviceId"] = c.device_id;
  j["deviceSecret"] = c.device_secret;
  j["storeId"] = c.store_id;
  j["storeName"] = c.store_name;
  j["mainName"] = c.main_name;
  j["deviceName"] = c.device_name;
  j["pairedAt"] = c.paired_at;
  return j;
}

std::string counter_config_text(const CounterConfig& config) {
  return record_text(counter_config_json(config));
}

RecordResult<CounterConfig> read_counter_config(const nlohmann::json& value) {
  return read_record([&] {
    // Each member is asked for by position and by key. Positions 0 to 8 follow the order in which
    // counter_config_json writes, so the two must change together.
    RecordFields f(value, 9, 9);
    CounterConfig c;
    c.main_address = f.text(0, "mainAddress");
    c.cert_sha256 = f.text(1, "certSha256");
    c.device_id = f.text(2, "deviceId");
    c.device_secret = f.text(3, "deviceSecret");
    c.store_id = f.text(4, "storeId");
    c.store_name = f.text(5, "storeName");
    c.main_name = f.text(6, "mainName");
    c.device_name = f.text(7, "deviceName");
    c.paired_at = f.i64(8, "pairedAt");
    return c;
  });
}

std::optional<CounterSeen> counter_seen_from_row(const nlohmann::json& row) {
  // The order matters: row[0] may only be read once the row is known to be an array with an
  // element.
  if (!row.is_array() || row.empty() || !row[0].is_string()) return std::nullopt;
  CounterSeen seen;
  seen.device_id = row[0].get<std::string>();
  if (row.size() > 1) {
    const nlohmann::json& at = row[1];
    // The JSON library holds large positive integers as unsigned. One above INT64_MAX would turn
    // negative in the conversion, so it leaves last_seen_at absent, as a fraction or a text does.
    if (at.is_number_integer() &&
        (!at.is_number_unsigned() ||
         at.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))) {
      seen.last_seen_at = at.get<std::int64_t>();
    }
  }
  if (row.size() > 2 && row[2].is_string()) {
    std::string address = row[2].get<std::string>();
    std::optional<std::string> ip = socket_address_ip(address);
    // The address is moved only when no IP was found, after socket_address_ip has finished reading
    // it.
    seen.last_address = ip ? *ip : std::move(address);
  }
  return seen;
}

// Holds the function, not a reading, so each call of now gives the current time.
HubClock hub_clock() { return HubClock{&now_ms}; }

// The clock must hold a function: calling an empty std::function throws.
std::int64_t hub_now_ms(const HubClock& clock) { return clock.now(); }

}  // namespace qiv
