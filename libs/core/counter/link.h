// CounterLink: a counter's one link to its main PC, shared by the connection loop, every
// forwarded command, the LAN status and the counter's lifecycle (its life is that of its last
// holder). It holds the pairing record, the pinned client for the main PC's current address
// and what the last exchanges said about the connection.
//
// Four locks, each held only to copy or replace a value and never while a request travels:
// `config`, `client` (read-write), `state`, `stopped`. The only nesting is a move's commit
// (stopped, then client, then config). Requests are not serialised: outcomes update the state
// in the order they arrive, and the last one wins.
//
// Four refusals of the main PC block the link until a hello succeeds (LAN_REVOKED,
// LAN_NOT_PAIRED, LAN_WRONG_SERVER, LAN_VERSION_MISMATCH): every forwarded request then fails
// with the refusal as first received. A forwarded request that was in flight when the link
// became blocked and succeeds afterwards changes nothing: only a hello lifts the block, so the
// loop keeps sending hellos (not heartbeats) and learns whether the counter is still refused.
//
// Nothing here writes to the log; the loop does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/records/lan.h"
#include "libs/lan/client/lan_client.h"
#include "libs/lan/lan_error.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"

namespace qiv {

// A refusal of the main PC that only a person can cure, kept as it was received.
struct StickyLinkError {
  std::string code;
  std::string message;
};

struct LinkState {
  std::optional<std::int64_t> retry_at_ms;    // epoch ms of the loop's next reconnect
  std::optional<std::uint64_t> latency_ms;    // the last heartbeat's round trip
  std::optional<HelloResponse> last_hello;    // kept through later failures
  std::optional<StickyLinkError> sticky_error;
  std::optional<std::string> link_error;      // the code shown to the page, never a sentence
  std::uint32_t failed_attempts = 0;          // failed hellos since the last good one (saturating)
  bool connected = false;
};

// Persists a changed pairing record (counter.json in the program).
using PairingStore = std::function<Result<void, AppError>(const CounterConfig&)>;
// The addresses at which the network says a store's main PC answers.
using Rediscover = std::function<std::vector<std::string>(std::string_view store_id)>;

struct CounterLink {
  std::string app_version;
  Rediscover rediscover;

  mutable std::mutex config_mutex;
  CounterConfig config;  // under config_mutex; only main_address ever changes

  Sha256 cert_pin{};  // never changes

  mutable std::shared_mutex client_mutex;
  std::shared_ptr<LanClient> client;  // under client_mutex; replaced whole on a move

  mutable std::mutex state_mutex;
  LinkState state;  // under state_mutex

  std::optional<PairingStore> pairing_store;  // set before the link is shared

  mutable std::mutex stopped_mutex;
  bool stopped = false;  // under stopped_mutex, held through a move's commit

  // The options every client of this link is made with (the program's defaults; tests lower
  // the time-outs).
  LanClientOptions client_options;
};

// Builds the link for `config`; nothing is sent. IO_ERROR "counter.json: bad certificate
// fingerprint" when certSha256 is not 64 hex digits; the client's LanError otherwise.
Result<std::shared_ptr<CounterLink>, AppError> open_counter_link(const CounterConfig& config,
                                                                std::string app_version,
                                                                LanClientOptions options = {});

// Replaces the pairing store; only while the link is not yet shared.
std::shared_ptr<CounterLink> set_pairing_store(std::shared_ptr<CounterLink> link, PairingStore store);

// The gate of every forwarded request: the sticky refusal, else success while connected,
// else LAN_UNREACHABLE "Reconnecting to the main PC…".
Result<void, AppError> link_ready(CounterLink& link);

// What one request's outcome says about the link, in one critical section of its state. A
// success marks the link connected with no error (a blocked link stays as it is); a failure is
// classified by its code: the four blocking refusals block it, LAN_UNREACHABLE marks it down
// (a block stays), any other code changes nothing. The failure is answered as an AppError,
// code and message unchanged.
void note_link_success(CounterLink& link);
AppError note_link_failure(CounterLink& link, LanError error);

// One request's outcome applied to the link: its value, or its failure as an AppError.
template <class T>
Result<T, AppError> apply_link_result(CounterLink& link, Result<T, LanError> outcome) {
  if (!outcome.ok()) return err(note_link_failure(link, std::move(outcome).error()));
  note_link_success(link);
  return std::move(outcome).value();
}

// The handshake with the current client: a success lifts any block and becomes `last_hello`.
// Leaves failed_attempts, retry_at_ms and latency_ms to the loop.
Result<HelloResponse, AppError> hello_main(CounterLink& link);

// The page's view of the link; takes config, client and state one after another.
CounterStatus counter_status(const CounterLink& link);

CounterConfig counter_config_snapshot(const CounterLink& link);
// The current client's clock offset (main PC minus this PC), in ms.
std::int64_t counter_clock_offset_ms(const CounterLink& link);
// A share of the current client, for one request.
std::shared_ptr<LanClient> current_client(const CounterLink& link);
// Marks the link stopped, waiting for a move being committed; changes nothing else.
void stop_counter_link(CounterLink& link);

// The certificate the PC at `address` presents, as the user compares it before pairing.
Result<CertificateFingerprint, AppError> identify_main(std::string_view address,
                                                       const LanClientOptions& options = {});

// Pairs with the PC at `address`, which must present `cert_sha256`: the new pairing record
// (the hash in normal form, the code and name trimmed). Writes no file, builds no link.
// LAN_BAD_REQUEST "Check the main PC's fingerprint first" with nothing sent when the hash is
// not 64 hex digits.
Result<CounterConfig, AppError> pair_request(std::string_view address, std::string_view cert_sha256,
                                             std::string_view code, std::string_view device_name,
                                             std::string_view machine_id, std::string_view app_version,
                                             std::int64_t paired_at, const LanClientOptions& options = {});

}  // namespace qiv
