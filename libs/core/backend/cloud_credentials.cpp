/*
 * Loads and stores this machine's sealed cloud login, and ties it to the open store in both
 * directions: another store's login is neither returned nor written.
 */
#include "libs/core/backend/cloud_credentials.h"

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/sealed_file.h"

namespace qiv {

std::optional<DeviceCredentials> load_cloud_credentials(const DbState& state) {
  // Checked first, so without an open store the file is not even read.
  if (!state.store_id) return std::nullopt;
  auto plaintext = read_sealed_file(state.vault.sealer, cloud_file_path(state.data_dir),
                                    EnvelopeVersionWidth::Bits32, SealedFileReading{.array_form = true});
  if (!plaintext.ok()) return std::nullopt;
  // The unsealed text stays in its self-zeroing buffer; only the parsed login leaves here.
  auto credentials = read_secret_record_text(plaintext->view(), &read_device_credentials);
  if (!credentials.ok() || credentials->store_id != *state.store_id) return std::nullopt;
  return std::move(credentials).value();
}

Result<void, AppError> write_cloud_credentials(const DbState& state, const DeviceCredentials& credentials) {
  if (!state.store_id) return err(AppError::database_locked());
  if (credentials.store_id != *state.store_id) return err(AppError::store_mismatch());
  // Reached only after both checks, so a login refused by them leaves the existing file as it was.
  auto written = write_sealed_file(state.vault.sealer, cloud_file_path(state.data_dir),
                                   SecretString(serialize_device_credentials(credentials)));
  if (!written.ok()) return err(app_error_from_sealed_write(written.error()));
  return {};
}

}  // namespace qiv
