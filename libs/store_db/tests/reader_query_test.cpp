/*
 * Checks reads on pooled reader connections against the writer connection of the same store. The
 * fixture builds the store and its catalog, then lets the pool open both files. A test borrows a
 * reader as a lease, offers it a statement and gets JSON text, a decline that leaves the statement
 * to the writer, or an error. The other tests hold leases to check the pool itself: its limit, how
 * cache is shared out, opening ahead, and a close during a read.
 */
#include "libs/store_db/reader_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/page_authorizer.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/reader_pool.h"
#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kKeyA;
using testing::TempDir;

// The ORDER BY fixes the row order, so results can be compared as plain strings.
constexpr std::string_view kAccounts = "SELECT id, name FROM payment_accounts ORDER BY id";

class ReaderQueryTest : public ::testing::Test {
 protected:
  // The order matters: the catalog file has to exist before the writer attaches it, and both files
  // and the first account are in place before the pool is pointed at them.
  void SetUp() override {
    writer_ = testing::migrated_store(db_path());
    ASSERT_TRUE(writer_);
    ASSERT_TRUE(write_catalog_image(catalog_path()).ok());
    ASSERT_TRUE(attach_catalog(*writer_, catalog_path()).ok());
    add_account("pa-1");
    pool_.open_on(db_path(), catalog_path(), SecretString(std::string(kKeyA)));
  }

  fs::path db_path() const { return dir_ / "pharmacy.db"; }
  fs::path catalog_path() const { return dir_ / "catalog.db"; }

  // The id is pasted into the SQL, so it must hold no quote. It also makes the name: "pa-2" is
  // stored as "Cash pa-2". With no BEGIN around it, the insert is committed when the call returns.
  void add_account(const std::string& id) {
    testing::exec_ok(*writer_, "INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES ('" +
                                   id + "', 's1', 'Cash " + id + "', 'cash', 1, 1)");
  }

  // The statement offered to a lent reader: its text, "declined", or "failed: <sentence>".
  std::string on_reader(std::string_view sql, QueryMethod method = QueryMethod::All, json params = json::array()) {
    // The lease ends with this call, so the reader is back in the pool before the next one; a run
    // of calls can therefore share a single reader.
    auto lease = pool_.lend();
    if (!lease) return "no reader";
    auto answer = query_json_text_on_reader(lease->connection(), sql, params, method);
    if (!answer.ok()) return "failed: " + answer.error().message();
    // Two levels to tell apart: an error means the statement failed, while success with an empty
    // optional means the reader declined it.
    return answer.value() ? *answer.value() : "declined";
  }

  // The same wording as on_reader for errors, so both results compare directly; the writer has no
  // "declined" outcome.
  std::string on_writer(std::string_view sql, QueryMethod method = QueryMethod::All, json params = json::array()) {
    auto answer = query_json_text_for_page(*writer_, sql, params, method);
    if (!answer.ok()) return "failed: " + answer.error().message();
    return answer.value();
  }

  // Members are destroyed in reverse order, so the pool and the writer are gone before the
  // directory object that holds their files.
  TempDir dir_;
  std::unique_ptr<StoreConnection> writer_;
  ReaderPool pool_;
};

TEST_F(ReaderQueryTest, AnswersReadsByteForByteAsTheWriterDoes) {
  add_account("pa-2");
  struct Case {
    std::string sql;
    QueryMethod method;
    json params;
  };
  const std::vector<Case> cases = {
      {std::string(kAccounts), QueryMethod::All, json::array()},
      {"SELECT id FROM payment_accounts WHERE id = ?", QueryMethod::Get, json::array({"pa-2"})},
      {"SELECT id FROM payment_accounts WHERE id = ?", QueryMethod::Get, json::array({"none"})},
      {"SELECT name, 1.5, x'00ff', NULL FROM payment_accounts", QueryMethod::Values, json::array()},
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT sum(i) FROM n",
       QueryMethod::All, json::array()},
      {"SELECT count(*) FROM catalog.catalog_items", QueryMethod::Get, json::array()},
      {"SELECT value FROM json_each('[1,2]')", QueryMethod::All, json::array()},
      // A mistake is the reader's to decline and the writer's to answer, in the writer's words.
      {"SELECT nope FROM payment_accounts", QueryMethod::All, json::array()},
  };
  // A declined statement falls back to the writer, after which the comparison is the writer
  // against itself. The checks after the loop therefore pin down which statements the reader
  // declines and which it answers.
  for (const Case& c : cases) {
    std::string read = on_reader(c.sql, c.method, c.params);
    if (read == "declined") read = on_writer(c.sql, c.method, c.params);
    EXPECT_EQ(read, on_writer(c.sql, c.method, c.params)) << c.sql;
  }
  EXPECT_EQ(on_reader("SELECT nope FROM payment_accounts"), "declined");
  // Full-text search runs on the reader itself, not handed to the writer.
  const std::string search = "SELECT count(*) FROM catalog.catalog_items_fts WHERE catalog_items_fts MATCH 'a*'";
  EXPECT_NE(on_reader(search, QueryMethod::Get), "declined");
  EXPECT_EQ(on_reader(search, QueryMethod::Get), on_writer(search, QueryMethod::Get));
}

TEST_F(ReaderQueryTest, DeclinesEveryWriteAndWhatBelongsToTheWriterAndChangesNothing) {
  const std::string leak = (dir_ / "leak.db").string();
  // A temp table belongs to the connection that made it, so scratch exists for the writer and for
  // no reader.
  testing::exec_ok(*writer_, "CREATE TEMP TABLE scratch (x)");
  const std::vector<std::string> cases = {
      "INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES ('x', 's1', 'X', 'cash', 1, 1)",
      "INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES ('x', 's1', 'X', 'cash', 1, 1) RETURNING id",
      "UPDATE payment_accounts SET name = 'Y'",
      "DELETE FROM payment_accounts",
      "CREATE TABLE t (x)",
      "CREATE TEMP TABLE t (x)",
      "SELECT * FROM temp.scratch",
      "SELECT * FROM scratch",
      "DROP TABLE payment_accounts",
      "ATTACH DATABASE '" + leak + "' AS leak KEY ''",
      "DETACH DATABASE catalog",
      "VACUUM",
      "BEGIN",
      "PRAGMA key = 'other'",
      "PRAGMA rekey = 'other'",
      "PRAGMA cipher_version",
      "PRAGMA cache_size = 10",
      "PRAGMA cache_size",
      "PRAGMA quick_check",
      "SELECT cache_size FROM pragma_cache_size",
      "PRAGMA recursive_triggers = OFF",
      "SELECT sqlcipher_export('catalog')",
      "SELECT load_extension('x')",
      "SELECT last_insert_rowid()",
      "SELECT changes(), total_changes()",
  };
  // Some of these only read, but their answer depends on the connection: last_insert_rowid() or
  // changes() on a reader would describe the reader's own history, not the writer's.
  for (const std::string& sql : cases) EXPECT_EQ(on_reader(sql), "declined") << sql;
  // The single untouched row shows that no insert, rename or delete got through.
  EXPECT_EQ(on_writer(kAccounts), R"([["pa-1","Cash pa-1"]])");
  EXPECT_FALSE(fs::exists(leak));
}

TEST_F(ReaderQueryTest, SeesEveryWriteCommittedBeforeItsReadBegins) {
  EXPECT_EQ(on_reader(kAccounts), R"([["pa-1","Cash pa-1"]])");
  add_account("pa-2");
  // The same reader, given back and lent again, reads the newer commit.
  EXPECT_EQ(on_reader(kAccounts), R"([["pa-1","Cash pa-1"],["pa-2","Cash pa-2"]])");
  // One open reader proves that both reads used the same connection; a second, freshly opened one
  // would have seen the new row anyway.
  EXPECT_EQ(pool_.open_count(), 1u);
}

TEST_F(ReaderQueryTest, LendsNoMoreThanItsReadersAndNothingOnceClosed) {
  // Keeping the leases here keeps their readers out of the pool; with all kMaxReaders lent, the
  // next lend comes back empty at once instead of waiting.
  std::vector<ReaderPool::Lease> lent;
  for (std::size_t i = 0; i < ReaderPool::kMaxReaders; ++i) {
    auto lease = pool_.lend();
    ASSERT_TRUE(lease);
    lent.push_back(std::move(*lease));
  }
  EXPECT_FALSE(pool_.lend());
  // The leases go back before the close, because close() waits for lent readers and this thread
  // holds them all.
  lent.clear();
  pool_.close();
  EXPECT_EQ(pool_.open_count(), 0u);
  EXPECT_FALSE(pool_.lend());
}

// The cache's bytes in use and its size setting, on a lent reader.
int cache_bytes(const ReaderPool::Lease& lease) {
  int now = 0;
  int high = 0;
  // Only the current figure is used; it covers the page caches of all databases on the connection,
  // the attached catalog included.
  sqlite3_db_status(lease.connection().handle(), SQLITE_DBSTATUS_CACHE_USED, &now, &high, 0);
  return now;
}

std::int64_t cache_setting(const ReaderPool::Lease& lease) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(lease.connection().handle(), "PRAGMA main.cache_size", -1, &stmt, nullptr);
  std::int64_t setting = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return setting;
}

TEST_F(ReaderQueryTest, TheFirstReaderHoldsTheFullCacheAndIsLentWheneverFreeTheOthersKeepFewPages) {
  // About 4,000 pages, twice a spare reader's cache, read whole.
  testing::exec_ok(*writer_, "CREATE TABLE filler (b BLOB)");
  // 4,000 blobs of 3,000 bytes sum to the 12,000,000 that read_filler expects.
  testing::exec_ok(*writer_,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                   "INSERT INTO filler SELECT randomblob(3000) FROM n");
  constexpr int kSpareBytes = ReaderPool::kSpareReaderCacheKib * 1024;
  const auto read_filler = [](const ReaderPool::Lease& lease) {
    auto answer = query_json_text_on_reader(lease.connection(), "SELECT sum(length(b)) FROM filler", json::array(),
                                            QueryMethod::Values);
    ASSERT_TRUE(answer.ok() && answer.value());
    EXPECT_EQ(*answer.value(), "[[12000000]]");
  };

  // Both leases are held together, so they must be two different readers; the one lent first has
  // the full cache.
  std::optional<ReaderPool::Lease> first = pool_.lend();
  std::optional<ReaderPool::Lease> spare = pool_.lend();
  ASSERT_TRUE(first && spare);
  EXPECT_EQ(cache_setting(*first), -kStorePageCacheKib);
  EXPECT_EQ(cache_setting(*spare), -ReaderPool::kSpareReaderCacheKib);
  read_filler(*first);
  read_filler(*spare);
  EXPECT_GT(cache_bytes(*first), 2 * kSpareBytes);
  // SQLite's figure is approximate, so one eighth above the setting is allowed.
  EXPECT_LE(cache_bytes(*spare), kSpareBytes + kSpareBytes / 8);
  // Kept for comparing identity after the lease is gone.
  sqlite3* const full = first->connection().handle();
  // The spare one comes back last, and still the first is lent next, its pages kept.
  first.reset();
  spare.reset();
  std::optional<ReaderPool::Lease> next = pool_.lend();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->connection().handle(), full);
  // The handle alone could be a reused address; the filled cache shows that the connection stayed
  // open with its pages.
  EXPECT_GT(cache_bytes(*next), 2 * kSpareBytes);
}

TEST_F(ReaderQueryTest, OpensItsReadersAheadWhichReadAsAnyAndACloseEndsThem) {
  pool_.open_ahead();
  // open_ahead() works in the background, so the count is polled, for at most 500 waits of 10 ms,
  // about 5 seconds.
  for (int i = 0; i < 500 && pool_.open_count() < ReaderPool::kMaxReaders; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(pool_.open_count(), ReaderPool::kMaxReaders);
  EXPECT_EQ(on_reader(kAccounts), R"([["pa-1","Cash pa-1"]])");
  // An unchanged count shows that the read took a reader already open.
  EXPECT_EQ(pool_.open_count(), ReaderPool::kMaxReaders);

  // A close while they open leaves none behind, and a new open_on opens them again.
  pool_.open_on(db_path(), catalog_path(), SecretString(std::string(kKeyA)));
  // Closing straight after the start makes the close likely to meet readers still being opened.
  pool_.open_ahead();
  pool_.close();
  EXPECT_EQ(pool_.open_count(), 0u);
  EXPECT_FALSE(pool_.lend());
}

TEST_F(ReaderQueryTest, CloseInterruptsAReadUnderWayAndWaitsForItsReader) {
  // Set on the reader's thread and spun on by this one, hence atomic. outcome needs no such guard,
  // as it is read only after join().
  std::atomic<bool> started{false};
  std::string outcome;
  std::thread reader([&] {
    auto lease = pool_.lend();
    ASSERT_TRUE(lease);
    // Raised once the statement is stepping, so that the close meets it under way.
    sqlite3_progress_handler(
        lease->connection().handle(), 1000,
        [](void* flag) {
          // Returning 0 lets the statement go on; any other value would interrupt it from here and
          // hide what close() does.
          static_cast<std::atomic<bool>*>(flag)->store(true);
          return 0;
        },
        &started);
    // Far longer than any test may run: only the interrupt ends it.
    auto answer = query_json_text_on_reader(
        lease->connection(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", json::array(),
        QueryMethod::Get);
    outcome = !answer.ok() ? answer.error().message() : answer.value() ? "answered" : "declined";
    // Asked while the lease is still held, so close() is still waiting for this reader; leaving
    // the lambda gives it back.
    EXPECT_TRUE(lease->closed_meanwhile());
  });
  while (!started) std::this_thread::yield();
  pool_.close();
  // close() came back only once the reader was given back and closed.
  EXPECT_EQ(pool_.open_count(), 0u);
  reader.join();
  EXPECT_EQ(outcome, "database error: interrupted");
}

}  // namespace
}  // namespace qiv
