/*
 * Opens a counter's link from its pairing record, turns the outcomes of requests into link state,
 * and makes the pairing record in the first place. Requests pass link_ready, travel on a share
 * from current_client, and report back through note_link_success or note_link_failure, which meet
 * in the state under state_mutex. A sticky error outranks the connected flag there, and among
 * these functions only hello_main clears it. identify_main and pair_request need no link: they
 * talk to an address directly, before a link can exist.
 */
#include "libs/core/counter/link.h"

#include <utility>

#include "libs/core/common/lan_error.h"
#include "libs/core/store/migrations_fingerprint.h"
#include "libs/lan/discovery/main_pc_browse.h"
#include "libs/lan/hub_certificate.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

// A code listed here becomes a sticky error in note_link_failure, which stops forwarded requests
// at the gate until a hello succeeds. Passing troubles such as LAN_UNREACHABLE therefore stay out.
bool blocks_link(std::string_view code) {
  return code == "LAN_REVOKED" || code == "LAN_NOT_PAIRED" || code == "LAN_WRONG_SERVER" ||
         code == "LAN_VERSION_MISMATCH";
}

}  // namespace

Result<std::shared_ptr<CounterLink>, AppError> open_counter_link(const CounterConfig& config,
                                                                std::string app_version,
                                                                LanClientOptions options) {
  auto pin = parse_sha256_hex(config.cert_sha256);
  if (!pin) return err(AppError::io("counter.json: bad certificate fingerprint"));
  auto client = LanClient::make(config.main_address, *pin, config.device_id, config.device_secret, options);
  if (!client.ok()) return err(app_error_from_lan(std::move(client).error()));
  auto link = std::make_shared<CounterLink>();
  link->app_version = std::move(app_version);
  link->rediscover = [](std::string_view store_id) { return rediscover_main(store_id); };
  link->config = config;
  link->cert_pin = *pin;
  link->client = std::shared_ptr<LanClient>(std::move(client).value());
  // The options are moved only now because LanClient::make above still needed them.
  link->client_options = std::move(options);
  // The state starts with connected false, so link_ready refuses requests until an exchange has
  // marked the link connected.
  return link;
}

std::shared_ptr<CounterLink> set_pairing_store(std::shared_ptr<CounterLink> link, PairingStore store) {
  link->pairing_store = std::move(store);
  return link;
}

Result<void, AppError> link_ready(CounterLink& link) {
  std::lock_guard lock(link.state_mutex);
  // The sticky error is tested first so that a blocked link reports the refusal and not the
  // reconnecting message. The answer is a snapshot: the link may go down right after, and the
  // request's own outcome then says so.
  if (link.state.sticky_error) {
    return err(AppError{link.state.sticky_error->code, link.state.sticky_error->message});
  }
  if (link.state.connected) return {};
  return err(AppError{"LAN_UNREACHABLE", "Reconnecting to the main PC\u2026"});
}

void note_link_success(CounterLink& link) {
  std::lock_guard lock(link.state_mutex);
  // A request that was in flight when the link became blocked: only a hello lifts the block.
  if (link.state.sticky_error) return;
  link.state.connected = true;
  link.state.link_error.reset();
}

AppError note_link_failure(CounterLink& link, LanError error) {
  AppError failure = app_error_from_lan(std::move(error));
  const std::string& code = error_code(failure);
  std::lock_guard lock(link.state_mutex);
  // LAN_REVOKED, for example, marks the link down and keeps its code and message for link_ready to
  // repeat. A code that matches neither branch, such as LAN_TIMED_OUT, leaves a connected link
  // connected.
  if (blocks_link(code)) {
    link.state.connected = false;
    link.state.link_error = code;
    link.state.sticky_error = StickyLinkError{code, failure.message};
  } else if (code == "LAN_UNREACHABLE") {
    // sticky_error is left alone, so on a blocked link the page's code becomes LAN_UNREACHABLE
    // while link_ready goes on giving the refusal.
    link.state.connected = false;
    link.state.link_error = code;
  }
  return failure;
}

// The lock covers only the copy of the pointer. A caller's copy keeps its client alive after
// link.client has been replaced.
std::shared_ptr<LanClient> current_client(const CounterLink& link) {
  std::shared_lock lock(link.client_mutex);
  return link.client;
}

Result<HelloResponse, AppError> hello_main(CounterLink& link) {
  Hello hello{link.app_version, migrations_fingerprint()};
  auto answer = current_client(link)->hello(hello);
  if (!answer.ok()) return err(note_link_failure(link, std::move(answer).error()));
  std::lock_guard lock(link.state_mutex);
  // Clearing the block is why this does not go through apply_link_result: note_link_success
  // returns early on a sticky error.
  link.state.sticky_error.reset();
  link.state.connected = true;
  link.state.link_error.reset();
  // This has to copy, since the next line moves the answer out to the caller.
  link.state.last_hello = answer.value();
  return std::move(answer).value();
}

CounterStatus counter_status(const CounterLink& link) {
  // Both calls take and release their own locks before state_mutex is taken, which avoids nesting.
  // The parts of the status may therefore stem from slightly different moments.
  CounterConfig config = counter_config_snapshot(link);
  std::int64_t offset = counter_clock_offset_ms(link);
  std::lock_guard lock(link.state_mutex);
  const LinkState& s = link.state;
  CounterStatus status;
  status.device_id = config.device_id;
  // The names from the last hello are newer than those stored at pairing, so they win; before the
  // first hello the pairing record fills in.
  status.device_name = s.last_hello ? s.last_hello->device_name : config.device_name;
  status.main_name = s.last_hello ? s.last_hello->main_name : config.main_name;
  status.main_address = config.main_address;
  status.store_name = config.store_name;
  status.connected = s.connected;
  status.error = s.link_error;
  status.clock_offset_ms = offset;
  if (s.last_hello) status.main_version = s.last_hello->main_version;
  // The latency of a lost connection would be stale and a live one has no retry to wait for, so
  // only one of the two is filled.
  if (s.connected) {
    status.latency_ms = s.latency_ms;
  } else {
    status.retry_at = s.retry_at_ms;
  }
  status.failed_attempts = s.failed_attempts;
  status.fingerprint = short_fingerprint(config.cert_sha256);
  return status;
}

CounterConfig counter_config_snapshot(const CounterLink& link) {
  std::lock_guard lock(link.config_mutex);
  return link.config;
}

std::int64_t counter_clock_offset_ms(const CounterLink& link) { return current_client(link)->clock_offset_ms(); }

void stop_counter_link(CounterLink& link) {
  std::lock_guard lock(link.stopped_mutex);
  link.stopped = true;
}

Result<CertificateFingerprint, AppError> identify_main(std::string_view address, const LanClientOptions& options) {
  auto digest = LanClient::fetch_certificate_sha256(address, options);
  if (!digest.ok()) return err(app_error_from_lan(std::move(digest).error()));
  std::string hex = sha256_hex(digest.value());
  // The short form must be made before hex is moved into the result.
  std::string short_form = short_fingerprint(hex);
  return CertificateFingerprint{std::move(hex), std::move(short_form)};
}

Result<CounterConfig, AppError> pair_request(std::string_view address, std::string_view cert_sha256,
                                             std::string_view code, std::string_view device_name,
                                             std::string_view machine_id, std::string_view app_version,
                                             std::int64_t paired_at, const LanClientOptions& options) {
  auto pin = parse_sha256_hex(cert_sha256);
  if (!pin) return err(AppError{"LAN_BAD_REQUEST", "Check the main PC's fingerprint first"});
  // The same trimmed name goes into the request and the record, so both sides start with one
  // spelling.
  std::string name(trim_white_space(device_name));
  PairRequest request{std::string(trim_white_space(code)), name, std::string(machine_id), std::string(app_version)};
  auto answer = LanClient::pair(address, *pin, request, options);
  if (!answer.ok()) return err(app_error_from_lan(std::move(answer).error()));
  PairResponse& r = answer.value();
  CounterConfig config;
  config.main_address = std::string(trim_white_space(address));
  // Written from the parsed bytes rather than the caller's text, so the stored hash has the one
  // form sha256_hex produces.
  config.cert_sha256 = sha256_hex(*pin);
  config.device_id = std::move(r.device_id);
  config.device_secret = std::move(r.device_secret);
  config.store_id = std::move(r.store_id);
  config.store_name = std::move(r.store_name);
  config.main_name = std::move(r.main_name);
  config.device_name = std::move(name);
  config.paired_at = paired_at;
  return config;
}

}  // namespace qiv
