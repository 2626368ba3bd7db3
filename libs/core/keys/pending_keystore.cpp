#include "libs/core/keys/pending_keystore.h"

#include <sys/stat.h>
#include <unistd.h>

#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/core/keys/vault.h"
#include "libs/store_db/open_keyed_database.h"

namespace qiv {
namespace {

enum class Opens { Yes, WrongKey, Unknown };

// Any other failure (a busy or unreadable file) says nothing about the key, so nothing is
// settled on it.
Opens opens_with(const std::filesystem::path& database, const DatabaseKey& key) {
  SecretString literal = key_literal(key);
  auto conn = open_keyed_database(database, literal.view());
  if (conn.ok()) return Opens::Yes;
  return conn.error().kind == StoreDbError::Kind::WrongKey ? Opens::WrongKey : Opens::Unknown;
}

bool has_content(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

Result<DatabaseKey, AppError> settle_pending_keystore(const KeyVault& vault, const std::filesystem::path& database,
                                                      DatabaseKey current) {
  const std::filesystem::path waiting = with_json_extension(vault.path, "json.tmp");
  auto exists = path_exists(waiting);
  if (!exists.ok() || !exists.value()) return current;
  // A zero-length database is set aside before a new one is made; opening it here would make
  // it a database.
  if (!has_content(database)) return current;

  switch (opens_with(database, current)) {
    case Opens::Yes:
      ::unlink(waiting.c_str());
      log_info(log_target::kVault, "a keystore left by an interrupted change was removed: keystore.json opens the store");
      return current;
    case Opens::Unknown:
      return current;
    case Opens::WrongKey:
      break;
  }

  auto pending = unlock_with_dpapi(KeyVault{waiting, vault.sealer});
  if (!pending.ok() || opens_with(database, pending.value()) != Opens::Yes) return current;
  if (auto committed = commit_restored_keystore(vault, PreparedKeystore{waiting}); !committed.ok()) {
    return err(AppError::from(committed.error()));
  }
  log_warn(log_target::kVault,
           "a restore had stopped before its key was installed: the waiting keystore, whose key opens the store, "
           "now replaces keystore.json");
  return std::move(pending).value();
}

}  // namespace qiv
