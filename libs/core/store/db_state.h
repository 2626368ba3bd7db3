// DbState: the database connection and the bookkeeping of every service that works on the
// database. One per process, kept behind the one database mutex of AppState; everything but
// `migrating` is read and written only while that mutex is held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "libs/cloud/cloud_error.h"
#include "libs/core/store/machine_id.h"
#include "libs/core/store/vendor_key.h"
#include "libs/platform/machine_seal.h"
#include "libs/platform/secret_bytes.h"
#include "libs/store_db/reader_pool.h"

namespace qiv {

class StoreConnection;  // the open store database (libs/store_db)

// Handle of keystore.json; the vault operations work on it. The sealer binds the machine
// wrap (and the sealed files) to this PC.
struct KeyVault {
  std::filesystem::path path;
  MachineSealer sealer;
};

// The outbox push's memory for this run (lost at exit, every field zero at start, so the first
// pass pushes at once).
struct CloudPushState {
  // While set, the largest batch, in place of 200: a refusal of bad data halves it.
  std::optional<std::uint32_t> bisect_limit;
  // The last push attempt's failure; none after a success. The cloud status reads it.
  std::optional<CloudError> last_failure;
  std::int64_t next_attempt_at = 0;  // epoch ms: no push (and no transfer sync) before it
  std::int64_t last_answer_at = 0;   // epoch ms of the last push the cloud answered; 0: none
  std::uint32_t failures = 0;        // consecutive transport or server failures
  bool push_again = false;           // the next pass pushes at once
};

// The newest key-recovery request of this run, in memory only and never logged or written:
// what its release must answer, and the one-time X25519 private key that opens the release's
// sealed key. The key buffer zeroes itself when the request is replaced or dropped, so only
// the newest request can ever be answered.
struct PendingKeyRecovery {
  std::string nonce;           // 32 lowercase hex digits
  std::string store_id;        // the store the request was made for
  std::string escrow_wrapped;  // the backup's escrow copy, as its manifest carries it
  SecretBytes private_key;     // 32 bytes
};

struct StoreConnectionDeleter {
  void operator()(StoreConnection* c) const;
};
using StoreConnectionPtr = std::unique_ptr<StoreConnection, StoreConnectionDeleter>;

struct DbState {
  std::filesystem::path data_dir;
  MachineId machine_identity;
  KeyVault vault;
  std::optional<std::string> store_id;
  StoreConnectionPtr connection;
  // The page's readers beside `connection`: opened on the file `connection` was opened on, and
  // closed by whoever replaces or closes it. Never replaced; it has its own lock, so reads
  // lend from it without the database mutex.
  std::shared_ptr<ReaderPool> readers = std::make_shared<ReaderPool>();
  VendorKey vendor_key;
  // The maker's X25519 key-recovery key, when this build carries one. The database opening
  // seals the key to it and escrow_status reports it, so both always see the same key.
  std::optional<std::array<std::uint8_t, 32>> escrow_public_key;
  std::shared_ptr<std::atomic<bool>> migrating;
  std::shared_ptr<std::mutex> transfer_lock;
  CloudPushState cloud_push;
  std::optional<std::string> fiscal_paused_reason;
  std::int64_t fiscal_next_send_at = 0;
  std::int64_t fiscal_status_refresh_at = 0;
  std::int64_t fiscal_lookup_at = 0;
  std::uint32_t fiscal_send_failures = 0;
  bool fiscal_resubmit_safe = false;
  // A linked PC's sandbox flag is only what the relay's status said. Tokens saved in this run
  // are counted, and a status read counts for the token it began under: until one has
  // succeeded since the start and the last save, a linked PC sends nothing.
  std::uint64_t fiscal_token_saves = 0;
  std::optional<std::uint64_t> fiscal_status_read_for;  // the token_saves value; none this run
  std::int64_t fiscal_status_tried_at = 0;  // epoch ms of the last read sending waited for; 0: none
  // Queued rows the last pick passed over because they build no document, and every row
  // already logged for it in this run (one Warn each).
  std::int64_t fiscal_unreportable = 0;
  std::set<std::string> fiscal_unreportable_logged;
  // Run right after each fiscal journal line is safely on disk. Empty everywhere but in a
  // test build asked to stop there, which shows that an answer survives a crash before its
  // database write.
  std::function<void()> after_fiscal_journal_line;
  std::optional<PendingKeyRecovery> pending_key_recovery;
  bool key_from_escrow_release = false;
  std::int64_t transfer_next_sync_at = 0;
  std::int64_t transfer_inbox_refresh_at = 0;
  std::uint32_t transfer_sync_failures = 0;
  // Successful inbox fetches in a row that listed nothing; stays at its maximum, never wraps.
  std::uint32_t transfer_inbox_empty_fetches = 0;
  bool transfers_watched = false;
};

// The database mutex and the state it guards. Guards are RAII (std::unique_lock), so an
// exception never leaves the mutex held.
struct DbCell {
  std::mutex mutex;
  DbState state;
};

// "Database open": a connection and the store id it was opened for, both set.
inline bool database_open(const DbState& state) { return state.connection && state.store_id; }

DbState new_service_state(std::filesystem::path data_dir, std::array<std::uint8_t, 32> vendor_key,
                          MachineId machine_identity,
                          std::optional<std::array<std::uint8_t, 32>> escrow_public_key = std::nullopt);

}  // namespace qiv
