#include "apps/pos/setup.h"

#include "libs/core/data_dir.h"
#include "libs/core/log.h"
#include "libs/core/machine_id.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A saved pairing makes this PC a counter. Until the counter link can unseal the pairing,
// the PC is an unpaired counter with the reason.
bool start_counter_mode_at_boot(AppState& state, const std::filesystem::path& data_dir) {
  std::error_code ec;
  if (!std::filesystem::exists(counter_file_path(data_dir), ec)) return false;
  std::string reason = "the counter link is not part of this build yet";
  log_error(log_target::kLan, "this counter's pairing cannot be used: " + reason);
  std::lock_guard lock(state.lan->mutex);
  state.lan->mode = LanUnpaired{reason};
  return true;
}

}  // namespace

std::array<std::uint8_t, 32> vendor_public_key() {
  std::array<std::uint8_t, 32> key{};
  std::string_view hex = build::kVendorPublicKeyHex;
  if (hex.size() != 64) return key;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

Result<SetupOutcome, std::string> setup_app(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& install_path) {
  install_logger(data_dir);  // without a log file start-up goes on
  log_info(log_target::kApp, std::string("starting Quorvex ") + build::kVersion);
  (void)install_path;
  DbState db = new_service_state(data_dir, vendor_public_key(), machine_id());
  SetupOutcome out;
  out.state = new_app_state(std::move(db), nullptr, nullptr);
  out.counter_mode = start_counter_mode_at_boot(*out.state, data_dir);
  if (out.counter_mode) log_info(log_target::kApp, "counter mode");
  return out;
}

bool start_workers(const std::shared_ptr<AppState>& state) {
  (void)state;
  return true;
}

}  // namespace qiv
