/*
 * Provides the certificate and key the hub serves with. load_hub_identity reads the file through
 * the vault's sealer and then takes one of three ways: it parses what was opened, makes a new
 * identity if no file was found, or translates the read error.
 */
#include "libs/core/hub/identity.h"

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/common/vault_error.h"
#include "libs/core/keys/sealed_file.h"
#include "libs/core/records/json.h"
#include "libs/lan/make_hub_certificate.h"
#include "libs/platform/secret_json.h"

namespace qiv {
namespace {

constexpr std::string_view kFileName = "lan-hub.json";

// A failed seal keeps its vault error; the other kinds become an IO error that names the file.
// NotFound does not get here, since load_hub_identity handles it first.
AppError read_failure(const SealedFileError& e) {
  if (e.kind == SealedFileError::Kind::Protect) return AppError::from(VaultError::protect(e.detail));
  return AppError::io(std::string(kFileName) + ": " + e.detail);
}

Result<HubCertificate, AppError> open_saved(const SecretString& plaintext) {
  auto value = parse_record_text(plaintext.view());
  if (!value.ok()) return err(AppError::io(CertError::damaged().message()));
  auto identity = read_hub_certificate(value.value());
  // The parsed plaintext holds the key's digits in plain strings: zeroed like the plaintext.
  wipe_json_strings(value.value());
  // Checked only after the wipe, so the key's digits are zeroed when the certificate is refused as
  // well.
  if (!identity.ok()) return err(AppError::io(identity.error().message()));
  return std::move(identity).value();
}

// The identity exists only in memory until the write succeeds. If a step fails it is dropped, and
// a later start that finds no file makes another.
Result<HubCertificate, AppError> create(DbState& state, const std::filesystem::path& file,
                                        const PcNameSource& names) {
  auto made = make_hub_certificate({pc_name(names)});
  if (!made.ok()) return err(AppError::io(made.error().message()));
  auto folder = ensure_private_dir(state.data_dir);
  if (!folder.ok()) return err(AppError::io(folder.error()));
  // The sealed-file writer zeroes the plaintext on every path.
  auto written = write_sealed_file(state.vault.sealer, file, write_hub_certificate_json(made.value()));
  if (!written.ok()) return err(app_error_from_sealed_write(written.error()));
  log_info(log_target::kLan,
           "LAN certificate created (" + short_fingerprint(certificate_fingerprint_hex(made.value())) + ")");
  return std::move(made).value();
}

}  // namespace

Result<HubCertificate, AppError> load_hub_identity(DbState& state, const PcNameSource& names) {
  const std::filesystem::path file = lan_hub_path(state.data_dir);
  auto plaintext = read_sealed_file(state.vault.sealer, file, EnvelopeVersionWidth::Bits8);
  if (plaintext.ok()) return open_saved(plaintext.value());
  if (plaintext.error().kind == SealedFileError::Kind::NotFound) return create(state, file, names);
  return err(read_failure(plaintext.error()));
}

}  // namespace qiv
