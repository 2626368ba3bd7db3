/*
 * Drives a backup restore end to end on a throwaway installation and checks what stays behind: the
 * rows, the vault, the connection, the temporary files, the safety copies and the log. The fixture
 * writes a marker row, takes a backup, then changes the marker, so reading it back tells whether
 * the live or the restored rows are in place. Faults are injected through the context handed to
 * the restore, which can carry a failing file layer, a fixed clock or a fiscal hook. Refusals
 * before the swap must leave the database open and unchanged, while failures from the swap onwards
 * may leave it closed, with the store id kept for a later open. The fault tests depend on the
 * restore's order of steps: image to the temporary file, safety copy, rename of the database, then
 * rename of the vault.
 */
#include "libs/core/lifecycle/backup_restore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/backup/container.h"
#include "libs/core/backup/names.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/passphrase_seal.h"
#include "libs/core/keys/recovery.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/backup_bytes.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/core/testing/sparse_backup.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/hex_text.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::FailingBackupFiles;
using testing::read_backup_file;
using testing::read_file;
using testing::RecoveryPc;
using Op = FailingBackupFiles::Op;

const std::string kStore = "0190a1b2-0000-7000-8000-00000000000a";
const std::string kOtherStore = "0190a1b2-0000-7000-8000-00000000000b";
const std::string kCode = "abcd efgh jkmn pqrs tvwx yz01";

// A value kept in app_meta to tell the backup's rows from the live ones.
std::string marker(DbState& state) {
  if (!state.connection) return "<closed>";
  auto row = query_app_meta_text(*state.connection, "restore_marker");
  return row.ok() && row.value().found() ? row.value().value() : "<none>";
}

// Needs an open connection. The two patterns take in backup.restored and backup.escrow_recovered,
// and rowid settles the order of rows written in the same instant. Two matching rows come back
// joined, as in "backup.restored,backup.restored", so comparing with a single name also proves
// there is just one row.
std::string audit_actions(DbState& state) {
  auto rows = query_list<std::string>(*state.connection, "SELECT action FROM audit_log WHERE action LIKE 'backup.r%' "
                                      "OR action LIKE 'backup.e%' ORDER BY created_at, rowid",
                                      {}, [](const ServiceRow& r) { return r.text(0); });
  std::string out;
  for (const auto& a : rows.value()) out += (out.empty() ? "" : ",") + a;
  return out;
}

class RestoreTest : public ::testing::Test {
 protected:
  // The order matters. The recovery wrap is set before the backup is taken, because a backup
  // carries the wraps its vault held at that moment. The marker is "in-backup" when the copy is
  // made and "live" afterwards, so the two sets of rows differ.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open(kStore));
    ASSERT_TRUE(redirect_logger_for_tests(pc_.root()));
    ASSERT_TRUE(set_recovery_wrap(pc_.state().vault, pc_.key(), kCode).ok());
    set_marker(pc_, "in-backup");
    own_backup_ = backup_of(pc_);
    set_marker(pc_, "live");
  }

  // Inserts the row or overwrites it, so it can be called again after a restore has brought back
  // another value. The value is pasted into the SQL text and must hold no single quote.
  static void set_marker(RecoveryPc& pc, const std::string& value) {
    pc.exec("INSERT INTO app_meta (key, value) VALUES ('restore_marker', '" + value +
            "') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }

  // Returns an empty path when the backup fails. The checks are EXPECT because the fatal ASSERT
  // forms return without a value and so do not compile in a function that returns one.
  static fs::path backup_of(RecoveryPc& pc) {
    auto made = backup_now(pc.state(), BackupKind::Manual);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
    return made.ok() ? made.value().path : fs::path();
  }

  // A user row: the store is set up and takes only its own backups.
  void add_owner() {
    pc_.exec("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, created_at, "
             "updated_at) VALUES ('u1', '" + kStore + "', 'Owner', 'owner', 'x', 'x', 'owner', 1, 1)");
  }

  // Passes the fixture's ctx_ along, so a test arms its faults or its clock there before calling
  // this. Without further arguments it stands for a user who gives neither a code nor a release.
  Result<RestoreResult, AppError> restore(const fs::path& path, std::optional<std::string> code = std::nullopt,
                                          std::optional<std::string> release = std::nullopt,
                                          RestoreActor actor = {}) {
    return restore_backup_body(pc_.state(), path, code, release, actor, ctx_);
  }

  // The backup's manifest rewritten by `edit`, as a new file.
  fs::path edited(const fs::path& from, const std::string& name, const std::function<void(BackupManifest&)>& edit) {
    // The image goes back byte for byte and the digest stays unless `edit` changes it, so a
    // refusal of the new file can be traced to the edited field.
    auto contents = read_backup_file(from);
    EXPECT_TRUE(contents.ok());
    edit(contents.value().manifest);
    const fs::path file = pc_.root() / name;
    EXPECT_TRUE(write_backup_file(file, contents.value().manifest, contents.value().image).ok());
    return file;
  }

  // The backup's image with one bit flipped, its manifest (and digest) as they were.
  fs::path flipped(const fs::path& from, const std::string& name) {
    auto contents = read_backup_file(from);
    EXPECT_TRUE(contents.ok());
    std::vector<std::uint8_t>& image = contents.value().image;
    // Flipping a bit with XOR is certain to change the byte, for example 0x41 to 0x40, while the
    // size stays the same. The image therefore still fits the manifest's db_size and differs from
    // its digest.
    image[image.size() / 2] ^= 0x01;
    const fs::path file = pc_.root() / name;
    EXPECT_TRUE(write_backup_file(file, contents.value().manifest, image).ok());
    return file;
  }

  // A small database keyed with this PC's key, built by `sql`, in a container for kStore.
  fs::path keyed_container(const std::string& name, const std::string& sql) {
    const fs::path db = pc_.root() / (name + ".db");
    {
      // The scope closes the connection before the file is read back as the image.
      auto conn = open_keyed_database(db, key_literal(pc_.key()).view());
      EXPECT_TRUE(conn.ok());
      sqlite3_db_config(conn.value()->handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
      auto ran = exec_batch(conn.value()->handle(), sql);
      EXPECT_TRUE(ran.ok()) << ran.error().message();
      (void)exec_batch(conn.value()->handle(), "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    // Just the main file becomes the image. Rows still in the write-ahead log would be lost, which
    // is why the truncating checkpoint runs before the connection closes.
    const std::string bytes = read_file(db);
    std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    BackupManifest m;
    m.store_id = kStore;
    m.created_at = 1'700'000'000'000;
    m.kind = "manual";
    m.app_version = "0.1.0";
    // Size and digest are taken from the finished image, so the container itself is consistent and
    // a refusal must come from what the SQL put inside.
    m.db_size = image.size();
    m.db_sha256 = sha256_hex(image);
    const fs::path file = pc_.root() / (name + ".qivbak");
    EXPECT_TRUE(write_backup_file(file, m, image).ok());
    return file;
  }

  std::string vault_bytes() { return read_file(pc_.state().vault.path); }
  fs::path temp() { return restore_temp_path(pc_.state().data_dir); }
  // SQLite names its side files by appending to the database's full name, so the suffix is added
  // to the native string; the path's / operator would look for a child of the file instead.
  bool temp_files_left() {
    return fs::exists(temp()) || fs::exists(temp().native() + "-wal") || fs::exists(temp().native() + "-shm");
  }
  // Adds the comparison's result as 0 or 1 for each name. The byte copy that stands in for a
  // failed backup ends in .db and is looked for by its own name elsewhere. The folder must exist,
  // since the iterator throws otherwise; SetUp's backup has made it by then.
  std::size_t count_pre_restore_backups() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(backups_dir(pc_.data_dir()))) {
      n += backup_kind_of_file_name(e.path().filename().string()) == BackupKind::PreRestore;
    }
    return n;
  }
  // Flushes first so that lines already logged are in the file when it is read. The text also
  // holds what earlier steps of the same test logged, so a match does not tell which restore wrote
  // the line.
  std::string log_text() {
    flush_log();
    return read_file(logs_dir(pc_.root()) / "app.log");
  }

  RecoveryPc pc_;
  fs::path own_backup_;
  // Holds a plain pointer to a test's FailingBackupFiles once a test sets one. That object must
  // live until the last restore that uses the context has returned.
  RestoreContext ctx_;
};

// Another PC of the same store: its own data folder and machine key, so this PC's key does
// not open its backups.
struct OtherPc {
  RecoveryPc pc;
  fs::path backup;
  explicit OtherPc(const std::string& code = kCode) {
    pc.open(kStore);
    // The wrap has to be in the vault before backup_now runs, since the backup's manifest takes it
    // from there. An empty code skips this step and leaves the vault without a wrap for a code.
    if (!code.empty()) {
      EXPECT_TRUE(set_recovery_wrap(pc.state().vault, pc.key(), code).ok());
    }
    pc.exec("INSERT INTO app_meta (key, value) VALUES ('restore_marker', 'other-pc')");
    auto made = backup_now(pc.state(), BackupKind::Manual);
    EXPECT_TRUE(made.ok());
    backup = made.value().path;
  }
};

// The owner row matters for the store checks: an installation that was never set up adopts another
// store's backup, so without this row the STORE_MISMATCH cases would not be refused for that
// reason. One live installation serves the whole table, which works because each refusal has to
// leave it as it was.
TEST_F(RestoreTest, RefusalsLeaveTheLiveDataVaultAndConnectionAsTheyWere) {
  add_owner();
  OtherPc other;
  RecoveryPc foreign_store;
  ASSERT_NO_FATAL_FAILURE(foreign_store.open(kOtherStore));
  const fs::path foreign = backup_of(foreign_store);
  const fs::path damaged = pc_.root() / "damaged.qivbak";
  testing::write_file(damaged, "QIVBAK not really");

  const fs::path no_wrap = edited(other.backup, "no-wrap.qivbak", [](BackupManifest& m) { m.recovery_wrapped.reset(); });
  // Wraps that the file carries damaged, its image and digest intact: each is that file's fault.
  const fs::path odd_wrap = edited(other.backup, "odd-wrap.qivbak", [](BackupManifest& m) { m.recovery_wrapped = "abc"; });
  // "abcd" is valid hex for two bytes, so it gets past decoding and is refused as too short to be
  // a seal. "abc" above has three digits and cannot be decoded into whole bytes.
  const fs::path short_wrap = edited(other.backup, "short-wrap.qivbak", [](BackupManifest& m) { m.recovery_wrapped = "abcd"; });
  // One digit is replaced in place, so the length stays right and the hex decoding is what has to
  // notice it.
  const fs::path not_hex_wrap = edited(other.backup, "not-hex-wrap.qivbak", [](BackupManifest& m) {
    (*m.recovery_wrapped)[10] = 'g';
  });
  // Opened with the right code, it gives 33 bytes, which is no key.
  const fs::path long_key_wrap = edited(other.backup, "long-key-wrap.qivbak", [&](BackupManifest& m) {
    std::vector<std::uint8_t> secret(33, 7);
    auto blob = seal_with_passphrase(secret, *normalize_recovery_code(kCode));
    ASSERT_TRUE(blob.ok());
    m.recovery_wrapped = hex_lower(blob.value().data(), blob.value().size());
  });
  // Eight hex digits are four bytes, so "QSE1" becomes 51534531 at the front of the wrap. The
  // length and the remaining bytes stay as the passphrase seal made them, leaving the leading
  // bytes as the difference.
  const fs::path escrow_shaped_wrap = edited(other.backup, "escrow-shaped-wrap.qivbak", [](BackupManifest& m) {
    (*m.recovery_wrapped).replace(0, 8, hex_lower(reinterpret_cast<const std::uint8_t*>("QSE1"), 4));
  });
  // Has the exact length of an escrow seal around a 32-byte key, at two digits a byte, and is
  // valid hex, so neither length nor decoding gives it away. The case that uses it passes the
  // right code, which shows that the escrow wrap is checked even when the recovery wrap opens.
  const fs::path damaged_escrow = edited(other.backup, "damaged-escrow.qivbak", [](BackupManifest& m) {
    m.escrow_wrapped = std::string(2 * (kEscrowSealOverhead + 32), 'f');
  });
  const fs::path flipped_image = flipped(own_backup_, "flipped.qivbak");
  // A wrap that opens with the code but seals a key that does not open the image.
  const fs::path other_key_wrap = edited(other.backup, "other-key.qivbak", [&](BackupManifest& m) {
    auto blob = seal_with_passphrase(pc_.key().bytes(), *normalize_recovery_code(kCode));
    ASSERT_TRUE(blob.ok());
    m.recovery_wrapped = hex_lower(blob.value().data(), blob.value().size());
  });
  // keyed_container puts kStore in the manifest, so the outer store check passes and the
  // difference shows once the image has been opened and its store_id row read.
  const fs::path inside_other = keyed_container(
      "inside-other", "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT); "
                      "INSERT INTO app_meta VALUES ('store_id', '" + kOtherStore + "');");
  const fs::path no_store_row = keyed_container("no-store-row", "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);");
  // A NULL in a column later declared NOT NULL: quick_check reports it.
  const fs::path not_ok = keyed_container(
      "not-ok", "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT); "
                "INSERT INTO app_meta VALUES ('store_id', '" + kStore + "'); "
                "CREATE TABLE t (a TEXT); INSERT INTO t VALUES (NULL); PRAGMA writable_schema = ON; "
                "UPDATE sqlite_schema SET sql = 'CREATE TABLE t (a TEXT NOT NULL)' WHERE name = 't'; "
                "PRAGMA writable_schema = OFF;");

  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> code, release;
    // The error code the restore must answer with. The recovery code that is typed in is `code`
    // above.
    const char* code_expected;
    bool temp_written;  // whether the image reached the temporary file
  };
  // Some cases fix which check wins. A damaged wrap is reported even when nothing is given, ahead
  // of asking for a code. A release is looked at before a code, so a right code beside an
  // unrequested release does not help. An empty release still counts as given and does not fall
  // back to the request for a code.
  const std::vector<Case> cases = {
      {"missing file", pc_.root() / "nothing.qivbak", {}, {}, "IO_ERROR", false},
      {"damaged file", damaged, {}, {}, "BACKUP_INVALID", false},
      {"another store's backup", foreign, {}, {}, "STORE_MISMATCH", false},
      {"inside store differs from manifest", inside_other, {}, {}, "STORE_MISMATCH", true},
      {"foreign key, nothing given", other.backup, {}, {}, "RECOVERY_CODE_REQUIRED", true},
      {"code with U", other.backup, "ABCD EFGH JKMN PQRS TVWX YZ0U", {}, "WRONG_RECOVERY_CODE", true},
      {"wrong code", other.backup, "ZZZZ ZZZZ ZZZZ ZZZZ ZZZZ ZZZZ", {}, "WRONG_RECOVERY_CODE", true},
      {"one bit flipped in the image", flipped_image, {}, {}, "BACKUP_INVALID", true},
      {"odd-length wrap", odd_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"short wrap", short_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"wrap with a non-hex digit", not_hex_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"wrap sealing 33 bytes", long_key_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"recovery wrap of another seal's shape", escrow_shaped_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"damaged escrow wrap, with the code", damaged_escrow, kCode, {}, "BACKUP_INVALID", true},
      {"damaged wrap, release given", odd_wrap, {}, "QKR1.anything", "BACKUP_INVALID", true},
      {"damaged wrap, nothing given", odd_wrap, {}, {}, "BACKUP_INVALID", true},
      {"release without request", other.backup, kCode, "QKR1.anything", "ESCROW_NOT_REQUESTED", true},
      {"empty release without request", other.backup, {}, "", "ESCROW_NOT_REQUESTED", true},
      {"code but no wrap", no_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"wrap sealing another key", other_key_wrap, kCode, {}, "BACKUP_INVALID", true},
      {"quick_check not ok", not_ok, {}, {}, "BACKUP_INVALID", true},
      {"no store_id row", no_store_row, {}, {}, "BACKUP_INVALID", true},
  };
  const std::string vault_before = vault_bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(temp().native() + "-wal", "a stale log");
    // Where the restore is refused before it writes the temporary file, it has no reason to touch
    // a log lying beside that file, so the test takes its own plant away. In the other cases the
    // restore has to clear it, or temp_files_left below reports it.
    if (!c.temp_written) fs::remove(temp().native() + "-wal");
    auto r = restore(c.path, c.code, c.release);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code_expected) << r.error().message;
    // The sentence is the same for a bad container, a wrong digest, a damaged wrap and a failed
    // quick_check, so the user's text does not depend on which check refused the file.
    if (r.error().code == "BACKUP_INVALID") {
      EXPECT_EQ(r.error().message, "this file is not a Quorvex backup, or it is damaged");
    }
    EXPECT_TRUE(database_open(pc_.state()));
    EXPECT_EQ(*pc_.state().store_id, kStore);
    EXPECT_EQ(marker(pc_.state()), "live");
    EXPECT_EQ(vault_bytes(), vault_before);
    EXPECT_FALSE(temp_files_left());
    EXPECT_FALSE(pc_.state().key_from_escrow_release);
  }

  // Without a store id the restore counts as locked, even though the connection is still open and
  // the backup is this PC's own. The opposite state, a store id without a connection, is accepted
  // in the swap test.
  pc_.state().store_id.reset();
  auto locked = restore(own_backup_);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().code, "DATABASE_LOCKED");
}

TEST_F(RestoreTest, AnImageLargerThanTheFreeDiskIsRefusedFromItsManifestAlone) {
  FailingBackupFiles files;
  ctx_.backups.files = &files;
  // Far beyond the disk's free room, as a hole that costs no disk: were it read into memory or
  // copied, the restore would never answer.
  const std::uint64_t free = system_backup_files().free_space(pc_.data_dir()).value();
  // 1ull << 42 is 4,398,046,511,104 bytes. With 100 GiB free, twice that is smaller and the fixed
  // floor is used; with 3 TiB free, the doubled value of 6 TiB wins. Either way the image exceeds
  // the room even if some space is freed while the test runs.
  const std::uint64_t image = std::max<std::uint64_t>(2 * free, 1ull << 42);
  const fs::path huge = pc_.root() / "huge.qivbak";
  ASSERT_NO_FATAL_FAILURE(testing::write_sparse_backup(huge, read_backup_manifest(own_backup_).value(), image));
  const std::string vault = vault_bytes();

  auto r = restore(huge);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO_ERROR");
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test. The
  // rest of the message depends on the machine's disk and is left out.
  EXPECT_EQ(r.error().message.rfind("io error: not enough free disk space to restore this backup (", 0), 0u)
      << r.error().message;
  EXPECT_EQ(files.bytes_read(), fs::file_size(huge) - image);  // the header and the manifest alone
  // No file was created, so the refusal came before the temporary file was begun, not from
  // cleaning it up afterwards.
  EXPECT_EQ(files.calls(Op::Create), 0u);
  EXPECT_TRUE(database_open(pc_.state()));
  EXPECT_EQ(marker(pc_.state()), "live");
  EXPECT_EQ(vault_bytes(), vault);
  EXPECT_FALSE(temp_files_left());

  // The same context with an image that fits goes through, so the refusal left nothing behind that
  // blocks the next restore.
  auto restored = restore(own_backup_);
  ASSERT_TRUE(restored.ok()) << restored.error().message;
  EXPECT_EQ(marker(pc_.state()), "in-backup");
}

TEST_F(RestoreTest, AFailedCopyOfTheImageLeavesNothingBehind) {
  struct Case {
    const char* name;
    Op op;
    int nth;  // counted from the restore's first call of that step
    int error;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the temporary file cannot be made", Op::Create, 1, EACCES, "io error: Permission denied"},
      {"the disk fills while the image is written", Op::Write, 1, ENOSPC, "io error: No space left on device"},
      {"the image cannot be read", Op::Read, 4, EIO, "io error: Input/output error"},  // after header, length, manifest
      {"the image cannot be forced to disk", Op::Fsync, 1, EIO, "io error: Input/output error"},
      {"the free space cannot be read", Op::FreeSpace, 1, EIO, "io error: Input/output error"},
  };
  const std::string vault = vault_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case starts its counts at zero and carries no fault over from the case
    // before. SetUp's backup did not go through it, so nth = 1 is the restore's own first call.
    FailingBackupFiles files;
    ctx_.backups.files = &files;
    files.fail(c.op, c.nth, c.error);
    auto r = restore(own_backup_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "IO_ERROR");
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(database_open(pc_.state()));
    EXPECT_EQ(marker(pc_.state()), "live");
    EXPECT_EQ(vault_bytes(), vault);
    EXPECT_FALSE(temp_files_left());
    // The image is copied and synced before the safety backup is taken, so a failure in that step
    // leaves no pre-restore file in the backups folder.
    EXPECT_EQ(count_pre_restore_backups(), 0u);
  }
}

TEST_F(RestoreTest, ThisPcsOwnBackupRestoresWhateverItsWrapsHold) {
  // This PC's key opens it: its wraps are neither opened nor installed.
  const fs::path damaged = edited(own_backup_, "own-damaged-wraps.qivbak", [](BackupManifest& m) {
    m.recovery_wrapped = "abc";
    m.escrow_wrapped = "not a wrap";
  });
  // The same "abc" wrap makes another PC's backup BACKUP_INVALID. Here the key does not change, so
  // the vault file must stay identical to the byte, even with a code given.
  const std::string vault = vault_bytes();
  auto r = restore(damaged, kCode);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(marker(pc_.state()), "in-backup");
  EXPECT_EQ(vault_bytes(), vault);
}

TEST_F(RestoreTest, OwnBackupRestoresWithoutCheckingAGivenCode) {
  auto r = restore(own_backup_, std::string("not a code"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(marker(pc_.state()), "in-backup");
  EXPECT_TRUE(r.value().audit_written);
  ASSERT_TRUE(r.value().safety_backup);
  EXPECT_EQ(fs::path(*r.value().safety_backup).parent_path(), backups_dir(pc_.data_dir()));
  EXPECT_FALSE(temp_files_left());
  EXPECT_EQ(*pc_.state().store_id, kStore);

  // The safety copy holds the rows that were replaced.
  auto safety = restore(*r.value().safety_backup);
  ASSERT_TRUE(safety.ok()) << safety.error().message;
  EXPECT_EQ(marker(pc_.state()), "live");
}

// The other PC uses a code different from kCode. After the restore the old code must fail and the
// new one must work, which could not be told apart if both PCs shared one.
TEST_F(RestoreTest, AnotherPcsBackupWithTheCodeInstallsItsKeyAndWraps) {
  OtherPc other("ABCD EFGH JKMN PQRS TVWX YZ23");
  const std::string vault_before = vault_bytes();
  const KeystoreFile backup_vault = read_keystore(other.pc.state().vault).value();
  // Sets up a pending recovery request so that the end of the test can show a restore by code
  // clears it. The callback supplies the facts itself and ignores the path, so which backup is
  // named here does not matter.
  auto pending = escrow_request(pc_.state(), own_backup_, [&](const fs::path&) -> Result<BackupEscrowFacts, AppError> {
    return BackupEscrowFacts{kStore, backup_vault.escrow_wrapped};
  });
  ASSERT_TRUE(pending.ok()) << pending.error().message;

  // Typed in lower case with hyphens, while the wrap was made from capitals and spaces. Both must
  // come to the same code once normalized.
  auto r = restore(other.backup, std::string("abcd-efgh-jkmn-pqrs-tvwx-yz23"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(marker(pc_.state()), "other-pc");

  // The replaced vault stays beside the new one as json.bak, byte for byte, and the prepared
  // json.tmp is gone because it was renamed into place.
  EXPECT_EQ(read_file(with_json_extension(pc_.state().vault.path, "json.bak")), vault_before);
  EXPECT_FALSE(fs::exists(with_json_extension(pc_.state().vault.path, "json.tmp")));
  const KeystoreFile now = read_keystore(pc_.state().vault).value();
  EXPECT_EQ(now.recovery_wrapped, backup_vault.recovery_wrapped);
  EXPECT_EQ(now.escrow_wrapped, backup_vault.escrow_wrapped);
  EXPECT_EQ(hex_lower(pc_.key().bytes().data(), 32), hex_lower(other.pc.key().bytes().data(), 32));
  EXPECT_FALSE(unlock_with_recovery_code(pc_.state().vault, kCode).ok());
  EXPECT_TRUE(unlock_with_recovery_code(pc_.state().vault, "ABCD EFGH JKMN PQRS TVWX YZ23").ok());
  EXPECT_FALSE(pc_.state().pending_key_recovery);
}

TEST_F(RestoreTest, AReleaseIsRecordedAsKeyRecoveryOnceAndAFailedOneLeavesTheFlagClear) {
  OtherPc other;
  auto request = escrow_request(pc_.state(), other.backup, [](const fs::path& p) -> Result<BackupEscrowFacts, AppError> {
    auto c = read_backup_file(p);
    if (!c.ok()) return err(c.error());
    return BackupEscrowFacts{c.value().manifest.store_id, c.value().manifest.escrow_wrapped};
  });
  ASSERT_TRUE(request.ok()) << request.error().message;
  test_maker::ReleaseOptions options;
  // 3'600'000 milliseconds is one hour, so the release cannot expire while the test runs.
  options.expires_at = now_ms() + 3'600'000;
  auto release = test_maker::key_release(request.value(), options);
  ASSERT_TRUE(release.ok()) << release.error();

  // A damaged release: the flag stays clear.
  std::string damaged = release.value();
  // The last character becomes 'A', or 'B' if it was 'A' already, so the text is sure to differ
  // from the real release.
  damaged.back() = damaged.back() == 'A' ? 'B' : 'A';
  auto refused = restore(other.backup, std::nullopt, damaged);
  ASSERT_FALSE(refused.ok());
  // The refused attempt must not use up the pending request either: the intact release is accepted
  // against the same request just below.
  EXPECT_FALSE(pc_.state().key_from_escrow_release);

  // A code given beside the release is ignored.
  auto r = restore(other.backup, std::string("wrong"), release.value());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(pc_.state().pending_key_recovery);
  // Each restore replaces the audit log, so each leaves only its own row.
  EXPECT_EQ(audit_actions(pc_.state()), "backup.escrow_recovered");
  // By now this PC holds the other PC's key, so the backup opens as its own. The plain
  // backup.restored row shows that the earlier release does not mark later restores.
  auto again = restore(other.backup, kCode);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(audit_actions(pc_.state()), "backup.restored");
}

TEST_F(RestoreTest, AuditDetailsDeviceAndActors) {
  // The device is added before the backup is made because the audit row is written into the
  // restored database and takes its device from the rows there.
  pc_.exec("INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES "
           "('dev-main', '" + kStore + "', 'Main', 'main', 1, 1)");
  const fs::path with_device = backup_of(pc_);
  const std::int64_t created = read_backup_file(with_device).value().manifest.created_at;
  auto r = restore(with_device, {}, {}, RestoreActor{std::string("u-req"), std::string("u-own")});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().backup_created_at, created);

  // In SQL, joining with || gives NULL as soon as one part is NULL, so a readable text already
  // proves that the user, approver, device and details are filled in.
  auto row = query_one<std::string>(
      *pc_.state().connection,
      "SELECT user_id || '|' || approved_by || '|' || device_id || '|' || details FROM audit_log "
      "WHERE action = 'backup.restored'",
      {}, [](const ServiceRow& rw) { return rw.text(0); });
  ASSERT_TRUE(row.ok() && row.value().found());
  // No sales on either side; the newest audit time is the manual backup's row.
  const std::string text = row.value().value();
  const std::string expected_prefix = "u-req|u-own|dev-main|{\"after\":{\"newestAuditAt\":";
  EXPECT_EQ(text.rfind(expected_prefix, 0), 0u) << text;
  EXPECT_NE(text.find(",\"newestSaleAt\":null},\"backupCreatedAt\":" + std::to_string(created) +
                      ",\"before\":{\"newestAuditAt\":"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(",\"newestSaleAt\":null},\"source\":\"" + with_device.filename().string() + "\"}"),
            std::string::npos)
      << text;

  // Without a main device the row carries NULL.
  pc_.exec("UPDATE devices SET deleted_at = 1");
  // The backup is taken after the update, so the rows it brings back also have the device marked
  // as deleted.
  ASSERT_TRUE(restore(backup_of(pc_)).ok());
  // That backup already contains the audit row of the first restore, with dev-main in it. Sorting
  // by rowid downwards picks the row the second restore added.
  auto device = query_one<std::optional<std::string>>(
      *pc_.state().connection, "SELECT device_id FROM audit_log WHERE action = 'backup.restored' ORDER BY rowid DESC",
      {}, [](const ServiceRow& rw) { return rw.optional_text(0); });
  // Three layers are opened here: the query's result, the row that was found, and the column,
  // which may be NULL.
  EXPECT_FALSE(device.value().value().has_value());
}

TEST_F(RestoreTest, FailuresAfterTheSwapAreLoggedAndTheRestoreStands) {
  // The trigger is created before the backup, so it comes back with the restored database and
  // refuses the audit row there. It names one action and lets the backup's own audit entry
  // through.
  pc_.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log WHEN NEW.action = 'backup.restored' "
           "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  const fs::path blocking = backup_of(pc_);
  ctx_.fiscal_recovery = [](DbState&, std::int64_t) -> Result<void, AppError> {
    return err(AppError{"DB_ERROR", "queue unreadable"});
  };
  auto r = restore(blocking);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r.value().audit_written);
  const std::string log = log_text();
  EXPECT_NE(log.find("ERROR qiv::fiscal: post-restore fiscal recovery failed: queue unreadable"), std::string::npos);
  EXPECT_NE(log.find("ERROR qiv::backup: the restore's audit entry could not be written: "), std::string::npos);
  EXPECT_NE(log.find("WARN  qiv::backup: replacing the database (safety copy: Some(\"" + *r.value().safety_backup +
                     "\"))"),
            std::string::npos)
      << log;
}

TEST_F(RestoreTest, AStaleTemporaryLogIsNotReplayedOntoTheImage) {
  // A log of another image keyed the same: were it kept, its pages would win.
  const fs::path stale = pc_.root() / "stale.db";
  {
    auto conn = open_keyed_database(stale, key_literal(pc_.key()).view());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(exec_batch(conn.value()->handle(), "PRAGMA wal_autocheckpoint = 0; CREATE TABLE x (a); "
                                                   "INSERT INTO x VALUES (1);").ok());
    // Copied while the connection is still open: closing the last connection makes SQLite
    // checkpoint the log and delete it. Automatic checkpoints are switched off above for the same
    // reason, so the frames stay in the log.
    fs::copy_file(stale.native() + "-wal", temp().native() + "-wal");
  }
  auto r = restore(own_backup_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(marker(pc_.state()), "in-backup");
}

TEST_F(RestoreTest, SwapFaultsLeaveTheStatedDiskState) {
  FailingBackupFiles files;
  ctx_.backups.files = &files;
  // With the clock held still, the names of the pre-restore files are known beforehand, and a
  // folder can be put where one of them has to be written.
  const std::int64_t fixed = 1'765'000'000'000;
  ctx_.backups.clock = [&] { return fixed; };
  const fs::path backups = backups_dir(pc_.data_dir());
  const fs::path keystore = pc_.state().vault.path;
  const fs::path pre_restore_temp = temp_path_for(backups / backup_file_name(BackupKind::PreRestore, fixed));

  {
    SCOPED_TRACE("the pre-restore backup fails: a byte copy with the old rows stands in");
    fs::create_directories(pre_restore_temp);  // a folder where the backup's file must go
    auto r = restore(own_backup_);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(r.value().safety_backup);
    EXPECT_EQ(fs::path(*r.value().safety_backup).filename(), "pre-restore-" + utc_compact_stamp(fixed) + ".db");
    EXPECT_NE(log_text().find("WARN  qiv::backup: safety backup failed, keeping a file copy: "), std::string::npos);
    auto conn = open_keyed_database(*r.value().safety_backup, key_literal(pc_.key()).view());
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(query_app_meta_text(*conn.value(), "restore_marker").value().value(), "live");
    // The restore has just put "in-backup" into the live rows. The marker is set back so that the
    // next block can again tell old rows from restored ones.
    set_marker(pc_, "live");
  }
  {
    SCOPED_TRACE("both copies fail: refused, the live database open and unchanged");
    // The byte copy of the same second waits for the next one; the clock stays, so its name
    // stays taken and the copy itself is made to fail.
    ctx_.backups.clock = [&] { return fixed + 5000; };
    fs::create_directories(temp_path_for(backups / backup_file_name(BackupKind::PreRestore, fixed + 5000)));
    // The count starts when the fault is armed: the block before has already made a copy, and 1
    // means the next one.
    files.fail(Op::Copy, 1, ENOSPC);
    const std::string vault = vault_bytes();
    auto r = restore(own_backup_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "IO_ERROR");
    EXPECT_TRUE(database_open(pc_.state()));
    EXPECT_EQ(marker(pc_.state()), "live");
    EXPECT_EQ(vault_bytes(), vault);
    EXPECT_FALSE(temp_files_left());
    EXPECT_NE(log_text().find("ERROR qiv::backup: restore refused, the current database stays: "), std::string::npos);
  }
  // Back to the real time, so the names of later pre-restore backups no longer meet the folders
  // planted above.
  ctx_.backups.clock = now_ms;

  OtherPc other;
  {
    SCOPED_TRACE("the vault cannot be prepared: refused, nothing swapped");
    // A folder where the old vault's copy has to go makes the preparation of the new vault fail.
    // That preparation comes before the swap, which is why the database is still open afterwards.
    fs::create_directories(with_json_extension(keystore, "json.bak"));
    const std::string vault = vault_bytes();
    auto r = restore(other.backup, kCode);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "VAULT_ERROR");
    EXPECT_TRUE(database_open(pc_.state()));
    EXPECT_EQ(marker(pc_.state()), "live");
    EXPECT_EQ(vault_bytes(), vault);
    EXPECT_FALSE(fs::exists(with_json_extension(keystore, "json.tmp")));
    fs::remove_all(with_json_extension(keystore, "json.bak"));
  }
  {
    SCOPED_TRACE("the rename fails with the key changing: closed, old data and vault kept");
    const std::string vault = vault_bytes();
    const std::size_t renames = files.calls(Op::Rename);
    // The pre-restore backup renames its file into place once; the swap's rename is next.
    files.fail(Op::Rename, 2, EIO);
    auto r = restore(other.backup, kCode);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "IO_ERROR");
    EXPECT_EQ(files.calls(Op::Rename), renames + 2);
    // The connection is closed before the rename, so a rename that fails leaves the store closed
    // with its old file in place. The prepared keystore is dropped, because the old key still
    // belongs to that file.
    EXPECT_FALSE(pc_.state().connection);
    EXPECT_EQ(vault_bytes(), vault);
    EXPECT_FALSE(fs::exists(with_json_extension(keystore, "json.tmp")));
    EXPECT_FALSE(temp_files_left());
    auto locked = restore(own_backup_, {}, {});
    // A restore with a store id but no connection goes on without a safety copy.
    ASSERT_TRUE(locked.ok()) << locked.error().message;
    EXPECT_FALSE(locked.value().safety_backup);
    EXPECT_EQ(marker(pc_.state()), "in-backup");
    EXPECT_NE(log_text().find("WARN  qiv::backup: replacing the database (safety copy: None)"), std::string::npos);
  }
  {
    SCOPED_TRACE("the vault's commit fails");
    // The restore above reopened the store, so a pre-restore backup is made again. Its rename is
    // the first, the database's the second, and the vault's the third.
    files.fail(Op::Rename, 3, EIO);
    auto r = restore(other.backup, kCode);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "VAULT_ERROR");
    EXPECT_FALSE(pc_.state().connection);
  }
}

TEST_F(RestoreTest, AnImageThatCannotBeMigratedIsRefusedAfterTheSafetyCopy) {
  // Its tables predate the migration bookkeeping, so the first migration meets a table it
  // would create.
  const fs::path unmigratable = keyed_container(
      "unmigratable", "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT); "
                      "INSERT INTO app_meta VALUES ('store_id', '" + kStore + "');");
  const std::string vault = vault_bytes();
  auto r = restore(unmigratable);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "MIGRATION_FAILED") << r.error().message;
  EXPECT_TRUE(database_open(pc_.state()));
  EXPECT_EQ(marker(pc_.state()), "live");
  EXPECT_EQ(vault_bytes(), vault);
  EXPECT_FALSE(temp_files_left());
  // There is one here, while a failed copy of the image leaves none: the image is migrated after
  // the safety backup has been made, and the refusal keeps that backup.
  EXPECT_EQ(count_pre_restore_backups(), 1u);
  EXPECT_NE(log_text().find("ERROR qiv::backup: restore refused, the current database stays: "), std::string::npos);
}

TEST_F(RestoreTest, AfterAFailedRenameTheNextOpenFindsTheOldData) {
  FailingBackupFiles files;
  ctx_.backups.files = &files;
  // The first rename belongs to the pre-restore backup; the second would have put the image in
  // place of the live database.
  files.fail(Op::Rename, 2, EIO);
  auto r = restore(own_backup_);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(pc_.state().connection);
  ASSERT_TRUE(open_database(pc_.state(), kStore).ok());
  EXPECT_EQ(marker(pc_.state()), "live");
}

TEST_F(RestoreTest, AFailedReopenLeavesTheStoreClosedOnTheRestoredFile) {
  // The catalogue cannot be attached at the reopen: a folder stands where its file goes. The
  // live connection keeps the catalogue it already has open until the swap closes it.
  const fs::path catalogue = catalog_path(pc_.data_dir());
  fs::remove(catalogue);
  fs::create_directories(catalogue);
  auto r = restore(own_backup_);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(pc_.state().connection);
  EXPECT_EQ(*pc_.state().store_id, kStore);
  EXPECT_FALSE(temp_files_left());

  // With the folder gone, an ordinary open succeeds and shows the backup's rows, so the swap had
  // been completed and was not undone when the reopen failed.
  fs::remove_all(catalogue);
  ASSERT_TRUE(open_database(pc_.state(), kStore).ok());
  EXPECT_EQ(marker(pc_.state()), "in-backup");
}

TEST_F(RestoreTest, AnEmptyInstallationAdoptsAnotherStoresBackupASetUpOneRefusesIt) {
  RecoveryPc foreign_store;
  ASSERT_NO_FATAL_FAILURE(foreign_store.open(kOtherStore));
  ASSERT_TRUE(set_recovery_wrap(foreign_store.state().vault, foreign_store.key(), kCode).ok());
  const fs::path foreign = backup_of(foreign_store);

  struct Case {
    const char* name;
    const char* setup_sql;
    const char* expected;  // nullptr: adopted
  };
  // Either sign of use is enough to refuse. In the second case the users are deleted again, so
  // setup_completed_at alone has to show that the store was set up.
  const std::vector<Case> cases = {
      {"one user row", "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, created_at, "
                       "updated_at) VALUES ('u1', 'x', 'O', 'o', 'x', 'x', 'owner', 1, 1)",
       "STORE_MISMATCH"},
      {"setup completed, users deleted",
       "INSERT INTO store (id, store_id, setup_completed_at, created_at, updated_at) VALUES ('s', 'x', 1, 1, 1); "
       "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, created_at, updated_at) "
       "VALUES ('u1', 'x', 'O', 'o', 'x', 'x', 'owner', 1, 1); DELETE FROM users;",
       "STORE_MISMATCH"},
      {"never set up", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since one case's rows or adopted store would change what the next
    // one finds.
    RecoveryPc fresh;
    ASSERT_NO_FATAL_FAILURE(fresh.open(kStore));
    if (c.setup_sql) fresh.exec(c.setup_sql);
    // Called directly because the fixture's helper is tied to pc_. The code is needed here, as the
    // backup was made with another PC's key.
    auto r = restore_backup_body(fresh.state(), foreign, kCode, std::nullopt, {}, {});
    if (c.expected) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, c.expected);
      EXPECT_EQ(*fresh.state().store_id, kStore);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*fresh.state().store_id, kOtherStore);
      EXPECT_TRUE(database_open(fresh.state()));
      // The line lands in the fixture's log although `fresh` did the restore: SetUp redirects the
      // logger for the whole process, not for one installation.
      EXPECT_NE(log_text().find("INFO  qiv::backup: restoring another store into an empty installation: " + kStore +
                                " → " + kOtherStore),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qiv
