#include "libs/core/counter/file.h"

#include <unistd.h>

#include <cerrno>

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/sealed_file.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

constexpr std::string_view kFileName = "counter.json";

AppError damaged(std::string_view description) {
  return AppError::io(std::string(kFileName) + ": " + std::string(description));
}

AppError read_failure(const SealedFileError& e) {
  switch (e.kind) {
    case SealedFileError::Kind::Protect: return AppError::from(VaultError::protect(e.detail));
    case SealedFileError::Kind::Malformed: return damaged(e.detail);
    case SealedFileError::Kind::Io:
    case SealedFileError::Kind::NotFound: break;
  }
  // The system's text alone: AppError::io puts the one "io error: " in front.
  return AppError::io(e.detail);
}

}  // namespace

Result<std::optional<CounterConfig>, AppError> load_counter_config(const DbState& state) {
  auto plaintext =
      read_sealed_file(state.vault.sealer, counter_file_path(state.data_dir), EnvelopeVersionWidth::Bits8);
  if (!plaintext.ok()) {
    if (plaintext.error().kind == SealedFileError::Kind::NotFound) return std::optional<CounterConfig>();
    return err(read_failure(plaintext.error()));
  }
  // The unsealed text stays in its self-zeroing buffer; only the parsed record leaves here.
  auto config = read_record_text(plaintext->view(), &read_counter_config);
  if (!config.ok()) return err(damaged(config.error()));
  return std::optional<CounterConfig>(std::move(config).value());
}

Result<void, AppError> save_counter_config(const DbState& state, const CounterConfig& config) {
  if (auto folder = ensure_private_dir(state.data_dir); !folder.ok()) {
    return err(AppError::io(folder.error()));
  }
  // The sealed-file writer zeroes the plaintext on every path.
  auto written = write_sealed_file(state.vault.sealer, counter_file_path(state.data_dir),
                                   SecretString(counter_config_text(config)));
  if (!written.ok()) return err(app_error_from_sealed_write(written.error()));
  return {};
}

Result<void, AppError> remove_counter_config(const DbState& state) {
  // unlink, not remove: a folder that happens to carry the name is not the pairing file.
  if (::unlink(counter_file_path(state.data_dir).c_str()) != 0) {
    if (errno == ENOENT) return {};
    return err(AppError::io(system_text(errno)));
  }
  // A pairing file that a power cut brought back would make this PC a counter again.
  sync_folder(state.data_dir);
  return {};
}

}  // namespace qiv
