/*
 * Keeps one database key as hex text of sealed blobs in a keystore file and recovers it from the
 * machine wrap or the recovery wrap. Creation and restore build a fresh KeystoreFile, while the
 * two set functions read the stored one, change a single field and write the whole record back.
 * Unlocking goes the other way: read, hex-decode, open the blob, hand the plain bytes to
 * database_key_from_bytes. No state is cached between calls, so the file on disk is what each
 * operation works from. A restore has two halves, prepare and then commit, joined by the temporary
 * file's path.
 */
#include "libs/core/keys/vault.h"

#include "libs/core/common/data_dir.h"
#include "libs/core/common/private_file.h"
#include "libs/core/common/random_source.h"
#include "libs/core/common/seal_error.h"
#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/passphrase_seal.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/platform/hex_text.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {
namespace {

std::string hex_of(const std::vector<std::uint8_t>& bytes) { return hex_lower(bytes.data(), bytes.size()); }

// An empty machine key file is refused unless the caller asks otherwise. Only create_keystore
// does; a restore keeps the default, because earlier seals may depend on that file.
Result<std::string, VaultError> machine_wrap(const KeyVault& vault, std::span<const std::uint8_t> secret,
                                             MachineSealer::EmptyKeyFile empty = MachineSealer::EmptyKeyFile::Refuse) {
  auto blob = vault.sealer.protect(secret, empty);
  if (!blob.ok()) return err(VaultError::protect(std::move(blob).error()));
  return hex_of(*blob);
}

// The canonical code, held in a buffer that zeroes itself.
Result<SecretString, VaultError> canonical_code(std::string_view code) {
  // Sealing and opening both pass through this normalization, so a code typed in another accepted
  // form still yields the same passphrase. Changing it for one side alone would stop issued codes
  // from opening their wraps.
  auto canonical = normalize_recovery_code(code);
  if (!canonical) return err(VaultError::recovery_code_format());
  return SecretString(std::move(*canonical));
}

}  // namespace

Result<bool, VaultError> keystore_exists(const KeyVault& vault) {
  auto exists = path_exists(vault.path);
  if (!exists.ok()) return err(VaultError::io(std::move(exists).error()));
  return *exists;
}

Result<KeystoreFile, VaultError> read_keystore(const KeyVault& vault) {
  auto text = read_whole_file(vault.path);
  if (!text.ok()) {
    if (text.error().not_found) return err(VaultError::not_found());
    return err(VaultError::io(std::move(text).error().text));
  }
  return keystore_from_text(*text);
}

Result<void, VaultError> write_keystore(const KeyVault& vault, const KeystoreFile& file) {
  // A bare file name has no parent path, so there is no folder to prepare.
  if (vault.path.has_parent_path()) {
    auto folder = ensure_private_dir(vault.path.parent_path());
    if (!folder.ok()) return err(VaultError::io(std::move(folder).error()));
  }
  // The text is built before the disk is touched, so a record that cannot be serialized leaves the
  // old file as it was.
  auto text = keystore_to_text(file);
  if (!text.ok()) return err(std::move(text).error());
  // The temporary file sits beside the target, which keeps the rename within one folder.
  // prepare_restored_keystore uses the same name, so no write may come between a prepare and its
  // commit.
  auto written = replace_file(vault.path, with_json_extension(vault.path, "json.tmp"), *text);
  if (!written.ok()) return err(VaultError::io(std::move(written).error()));
  return {};
}

Result<DatabaseKey, VaultError> create_keystore(const KeyVault& vault) {
  auto exists = keystore_exists(vault);
  if (!exists.ok()) return err(std::move(exists).error());
  // Overwriting here would discard the wraps of a key that may still protect a database.
  if (*exists) return err(VaultError::already_exists());

  SecretBytes bytes(DatabaseKey::kSize);
  if (!kSystemRandom(bytes.span())) {
    return err(VaultError::crypto(SealError::crypto(random_failure_text()).message()));
  }
  // No keystore, and its caller makes one only where no store exists either: nothing of this
  // store was sealed yet, so an empty machine key file may be made again.
  auto wrapped = machine_wrap(vault, bytes.span(), MachineSealer::EmptyKeyFile::MakeAgain);
  if (!wrapped.ok()) return err(std::move(wrapped).error());
  KeystoreFile file;
  file.dpapi_wrapped = std::move(*wrapped);
  // The key is handed out only once its wrap is written; otherwise a database could be encrypted
  // with a key that no file holds.
  auto written = write_keystore(vault, file);
  if (!written.ok()) return err(std::move(written).error());
  return database_key_from_bytes(bytes.span());
}

Result<DatabaseKey, VaultError> unlock_with_dpapi(const KeyVault& vault) {
  auto file = read_keystore(vault);
  if (!file.ok()) return err(std::move(file).error());
  auto blob = hex_decode(file->dpapi_wrapped);
  // Text that is not hex counts as file damage, kept apart from a blob the sealer itself rejects.
  if (!blob) return err(VaultError::corrupt());
  auto plaintext = vault.sealer.unprotect(*blob);
  if (!plaintext.ok()) return err(VaultError::protect(std::move(plaintext).error()));
  return database_key_from_bytes(plaintext->span());
}

Result<DatabaseKey, VaultError> unwrap_recovery_wrap(std::string_view recovery_wrapped, std::string_view code) {
  // With both a malformed code and a damaged wrap, the caller hears about the code first.
  auto canonical = canonical_code(code);
  if (!canonical.ok()) return err(std::move(canonical).error());
  auto blob = hex_decode(recovery_wrapped);
  if (!blob) return err(VaultError::corrupt());
  auto plaintext = open_with_passphrase(*blob, canonical->view());
  if (!plaintext.ok()) {
    if (plaintext.error().kind == SealError::Kind::WrongPassphrase) {
      return err(VaultError::recovery_code_incorrect());
    }
    return err(VaultError::crypto(plaintext.error().message()));
  }
  return database_key_from_bytes(plaintext->span());
}

bool recovery_wrap_readable(std::string_view hex) {
  auto blob = hex_decode(hex);
  // The size must match exactly, so a blob one byte longer or shorter fails, and the format check
  // runs only on a blob of full length.
  return blob && blob->size() == kPassphraseSealOverhead + DatabaseKey::kSize && is_passphrase_blob(*blob);
}

bool escrow_wrap_readable(std::string_view hex) {
  auto blob = hex_decode(hex);
  return blob && blob->size() == kEscrowSealOverhead + DatabaseKey::kSize && is_escrow_blob(*blob);
}

Result<DatabaseKey, VaultError> unlock_with_recovery_code(const KeyVault& vault, std::string_view code) {
  auto file = read_keystore(vault);
  if (!file.ok()) return err(std::move(file).error());
  // An absent wrap is a normal state with its own error, and it must be ruled out before the
  // optional is dereferenced.
  if (!file->recovery_wrapped) return err(VaultError::no_recovery_code());
  return unwrap_recovery_wrap(*file->recovery_wrapped, code);
}

// The caller must pass the key this keystore already holds: it is sealed as given and not compared
// with the machine wrap.
Result<void, VaultError> set_recovery_wrap(const KeyVault& vault, const DatabaseKey& key, std::string_view code) {
  auto canonical = canonical_code(code);
  if (!canonical.ok()) return err(std::move(canonical).error());
  auto file = read_keystore(vault);
  if (!file.ok()) return err(std::move(file).error());
  auto blob = seal_with_passphrase(key.bytes(), canonical->view());
  if (!blob.ok()) return err(VaultError::crypto(blob.error().message()));
  // Only this field changes; the machine and escrow wraps just read are written back with it.
  file->recovery_wrapped = hex_of(*blob);
  return write_keystore(vault, *file);
}

// The span's fixed extent puts the 32-byte length in the type, so the body has no length to check.
// As with the recovery wrap, the key must be the keystore's own.
Result<void, VaultError> set_escrow_wrap(const KeyVault& vault, const DatabaseKey& key,
                                         std::span<const std::uint8_t, 32> escrow_public_key) {
  auto file = read_keystore(vault);
  if (!file.ok()) return err(std::move(file).error());
  auto blob = seal_to_escrow(escrow_public_key, key.bytes());
  if (!blob.ok()) return err(VaultError::crypto(blob.error().message()));
  file->escrow_wrapped = hex_of(*blob);
  return write_keystore(vault, *file);
}

Result<bool, VaultError> keystore_has_escrow(const KeyVault& vault) {
  auto file = read_keystore(vault);
  if (!file.ok()) return err(std::move(file).error());
  // Tells only that a wrap is present, not that it is well formed; escrow_wrap_readable tests
  // that.
  return file->escrow_wrapped.has_value();
}

Result<PreparedKeystore, VaultError> prepare_restored_keystore(const KeyVault& vault, const DatabaseKey& key,
                                                               const std::optional<std::string>& recovery_wrapped,
                                                               const std::optional<std::string>& escrow_wrapped) {
  auto exists = keystore_exists(vault);
  if (!exists.ok()) return err(std::move(exists).error());
  if (*exists) {
    // The old file is copied as raw text rather than parsed, so a corrupt keystore is preserved
    // too and does not block the restore.
    auto current = read_whole_file(vault.path);
    if (!current.ok()) return err(VaultError::io(std::move(current).error().text));
    auto copied = write_file_in_place(with_json_extension(vault.path, "json.bak"), *current);
    if (!copied.ok()) return err(VaultError::io(std::move(copied).error()));
  }
  auto wrapped = machine_wrap(vault, key.bytes());
  if (!wrapped.ok()) return err(std::move(wrapped).error());
  KeystoreFile file;
  file.dpapi_wrapped = std::move(*wrapped);
  // The backup's wraps are stored unchecked and must seal the same key as the argument, or a
  // recovery code would open a different one.
  file.recovery_wrapped = recovery_wrapped;
  file.escrow_wrapped = escrow_wrapped;
  auto text = keystore_to_text(file);
  if (!text.ok()) return err(std::move(text).error());
  PreparedKeystore prepared{with_json_extension(vault.path, "json.tmp")};
  if (auto written = write_file_in_place(prepared.temp, *text); !written.ok()) {
    // Removal is best effort: the error_code overload reports failure without throwing, so the
    // caller still gets the write error.
    std::error_code ignored;
    std::filesystem::remove(prepared.temp, ignored);
    return err(VaultError::io(std::move(written).error()));
  }
  return prepared;
}

Result<void, VaultError> commit_restored_keystore(const KeyVault& vault, const PreparedKeystore& prepared,
                                                  BackupFiles& files) {
  if (auto renamed = files.rename(prepared.temp, vault.path); !renamed.ok()) {
    return err(VaultError::io(system_text(renamed.error())));
  }
  // The rename has already happened, so an error from here on means the new keystore is in place
  // but may not survive a power loss. Callers must not read it as "nothing changed".
  if (auto synced = files.sync_folder(vault.path.parent_path()); !synced.ok()) {
    return err(VaultError::io(system_text(synced.error())));
  }
  return {};
}

Result<void, VaultError> install_restored_keystore(const KeyVault& vault, const DatabaseKey& key,
                                                   const std::optional<std::string>& recovery_wrapped,
                                                   const std::optional<std::string>& escrow_wrapped) {
  auto prepared = prepare_restored_keystore(vault, key, recovery_wrapped, escrow_wrapped);
  if (!prepared.ok()) return err(std::move(prepared).error());
  // Uses the default system file operations. A caller with work to do between the halves, such as
  // swapping the database, calls them separately.
  return commit_restored_keystore(vault, prepared.value());
}

}  // namespace qiv
