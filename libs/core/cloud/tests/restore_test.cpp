#include "libs/core/cloud/restore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/backup/names.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/recovery.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/backup_restore.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/sql_exec.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using stand_in::ScriptedAnswer;
using testing::FailingBackupFiles;
using testing::RecoveryPc;
using Op = FailingBackupFiles::Op;

constexpr const char* kAnonKey = "anon-key-of-the-restore-tests";
constexpr const char* kRestorePath = "/functions/v1/restore_pull";
constexpr const char* kEnrolPath = "/functions/v1/enrol_device";
// The id of the live store. Payloads carry it by default; kOtherStore plays a second shop in
// transfers and in enrolment answers.
const std::string kStore = "0190a1b2-0000-7000-8000-0000000000c1";
const std::string kOtherStore = "0190a1b2-0000-7000-8000-0000000000c2";
const std::string kCode = "abcd efgh jkmn pqrs tvwx yz01";

// Gives the result as an array of row arrays, such as [["b1", 7]]. A failed query marks the test
// as failed without stopping it and returns null, which equals no expected array.
Json rows_of(StoreConnection& conn, const std::string& sql) {
  auto r = query_json_unguarded(conn, sql, Json::array(), QueryMethod::All);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? Json::parse(r.value().dump()) : Json();
}

Json row(const std::string& id, Json payload) { return Json{{"id", id}, {"payload", std::move(payload)}}; }

Json category(const std::string& id, const std::string& store = kStore) {
  return {{"id", id}, {"store_id", store}, {"name", "cat " + id}, {"created_at", 1}, {"updated_at", 2}};
}

// The sign of qty chooses the type: 10 gives "opening" and -3 gives "sale".
Json movement(const std::string& id, const std::string& batch, std::int64_t qty) {
  return {{"id", id},        {"store_id", kStore}, {"batch_id", batch},
          {"product_id", "p1"}, {"qty_base", qty}, {"type", qty > 0 ? "opening" : "sale"}, {"created_at", 5}};
}

// The number goes in as invoice_no, the text from which the build works out the next invoice
// number.
Json sale(const std::string& id, const std::string& number) {
  return {{"id", id},          {"store_id", kStore}, {"invoice_no", number}, {"cashier_id", "u1"},
          {"subtotal", 1000},  {"total", 1000},      {"created_at", 7},      {"updated_at", 7}};
}

class CloudRestoreTest : public ::testing::Test {
 protected:
  // ASSERT_NO_FATAL_FAILURE is needed because a fatal failure inside open() would return from
  // open() alone and let the setup go on. The log goes under this PC's root, where log_text()
  // reads it, and 'live-row' is the marker live_untouched() looks for.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open(kStore));
    ASSERT_TRUE(redirect_logger_for_tests(pc_.root()));
    pc_.exec("INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES ('live-row', '" +
             kStore + "', 'Live', 1, 1)");
  }

  DbState& state() { return pc_.state(); }

  void add_rows(const std::string& table, const Json& rows) { cloud_.call("addRestoreRows", Json::array({table, rows})); }
  // Overrides the counts the cloud announces, which otherwise follow from the added rows. A test
  // can thus announce a table of no rows, or a count that the rows do not bear out.
  void set_counts(const Json& counts) { cloud_.call("setRestoreCounts", Json::array({counts})); }
  // An owner makes the installation count as set up. From then on an enrolment that answers with
  // another store ends in STORE_MISMATCH instead of being adopted.
  void add_owner() {
    pc_.exec("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, created_at, "
             "updated_at) VALUES ('owner-1', '" + kStore + "', 'Owner', 'owner', 'x', 'x', 'owner', 1, 1)");
  }

  // Runs both steps up to the swap. The prepared state is kept in prepared_ for finish(), and a
  // later build() replaces it; if preparing fails, the error comes back before any download starts
  // and prepared_ keeps its earlier value.
  Result<BuiltCloudRestore, AppError> build() {
    auto prepared = prepare_cloud_restore(state());
    if (!prepared.ok()) return err(std::move(prepared).error());
    prepared_ = std::move(prepared).value();
    return restore_from_cloud(*prepared_, *client_);
  }

  fs::path target() { return cloud_restore_target(pc_.data_dir()); }
  // SQLite's -wal and -shm files count too, so a cleanup that removes just the main file does not
  // pass.
  bool build_left() {
    return fs::exists(target()) || fs::exists(target().native() + "-wal") || fs::exists(target().native() + "-shm");
  }
  // Opens the build with the live store's key, so it also shows that the build was encrypted under
  // that key. Returns null after a recorded failure.
  std::unique_ptr<StoreConnection> open_target() {
    auto conn = open_keyed_database(target(), key_literal(pc_.key()).view());
    EXPECT_TRUE(conn.ok());
    return conn.ok() ? std::move(conn).value() : nullptr;
  }
  // Needs an open live store, since the connection is dereferenced without a check.
  Json live(const std::string& sql) { return rows_of(*state().connection, sql); }
  // The open check stands first so that the short-circuit keeps live() from using a closed
  // connection. Only the store id and the categories are compared; a change to another table, such
  // as an added owner, does not show here.
  bool live_untouched() {
    return database_open(state()) && *state().store_id == kStore &&
           live("SELECT id FROM expense_categories") == Json::parse(R"([["live-row"]])");
  }

  // The "after" of each page request for `table`, in order (null for the first).
  std::vector<Json> cursors(const std::string& table) {
    std::vector<Json> out;
    for (const auto& r : cloud_.requests()) {
      if (r.path != kRestorePath) continue;
      // The same path also serves the request for the counts, whose body has no "table", so that
      // key tells page requests apart.
      Json body = Json::parse(r.body);
      if (body.contains("table") && body["table"] == table) out.push_back(body["after"]);
    }
    return out;
  }
  std::size_t page_requests() {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. The path is tested first, so bodies sent to other paths are not
    // parsed.
    for (const auto& r : cloud_.requests()) n += r.path == kRestorePath && Json::parse(r.body).contains("table");
    return n;
  }

  // Flushes first, so lines still held by the logger are in the file when it is read. The whole
  // log comes back, including lines from earlier steps of the same test.
  std::string log_text() {
    flush_log();
    return testing::read_file(logs_dir(pc_.root()) / "app.log");
  }

  RecoveryPc pc_;
  // Empty until a build() gets through its first step; finish() dereferences it without a check.
  std::optional<PreparedCloudRestore> prepared_;
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  std::unique_ptr<CloudClient> client_ = std::make_unique<CloudClient>(
      CloudConfig{cloud_.base_url(), kAnonKey},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = cloud_.ca_file().string()}));
};

// ---- Building ---------------------------------------------------------------------------------

TEST_F(CloudRestoreTest, TheBuildHoldsTheCloudRowsWithBalancesAndSequencesRebuilt) {
  // Batch b1 adds up to 10 - 3 = 7, the balance expected below. Batch b2 has no movement and so
  // gets no balance row.
  add_rows("stock_movements", Json::array({row("m1", movement("m1", "b1", 10)), row("m2", movement("m2", "b1", -3))}));
  add_rows("batches", Json::array({row("b1", {{"id", "b1"},
                                               {"store_id", kStore},
                                               {"product_id", "p1"},
                                               {"batch_no", "B1"},
                                               {"expiry", 1},
                                               {"pack_unit_id", "u"},
                                               {"mrp_per_pack", 100},
                                               {"trade_price_per_pack", 90},
                                               {"unit_cost_base", 9},
                                               {"created_at", 1},
                                               {"updated_at", 1}}),
                                   row("b2", {{"id", "b2"},
                                               {"store_id", kStore},
                                               {"product_id", "p1"},
                                               {"batch_no", "B2"},
                                               {"expiry", 1},
                                               {"pack_unit_id", "u"},
                                               {"mrp_per_pack", 100},
                                               {"trade_price_per_pack", 90},
                                               {"unit_cost_base", 9},
                                               {"created_at", 1},
                                               {"updated_at", 1}})}));
  // The next number is the highest one found in a year plus one, whatever the order of the rows:
  // 117 and 42 in 2024 give 118, and 9 in 2025 gives 10. "2025-0000001" has no letter prefix and
  // adds no sequence.
  add_rows("sales", Json::array({row("s1", sale("s1", "INV-2024-000117")), row("s2", sale("s2", "INV-2024-000042")),
                                 row("s3", sale("s3", "INV-2025-000009")), row("s4", sale("s4", "2025-0000001"))}));
  add_rows("sale_returns", Json::array({row("r1", {{"id", "r1"},
                                                   {"store_id", kStore},
                                                   {"return_no", "RET-2025-000004"},
                                                   {"sale_id", "s1"},
                                                   {"amount", 0},
                                                   {"user_id", "u1"},
                                                   {"approved_by", "u1"},
                                                   {"created_at", 8},
                                                   {"updated_at", 8}})}));
  add_rows("stock_transfers", Json::array({row("t1", {{"id", "t1"},
                                                      {"store_id", kStore},
                                                      {"transfer_no", "TRF-2025-000012"},
                                                      {"to_store_id", kOtherStore},
                                                      {"created_by", "u1"},
                                                      {"created_at", 9},
                                                      {"updated_at", 9}})}));
  // Receipts are numbered apart from the store's own transfers: this 3 leads to 4, while the
  // transfer above, number 12, leads to 13.
  add_rows("stock_transfer_receipts", Json::array({row("x1", {{"id", "x1"},
                                                              {"store_id", kStore},
                                                              {"receipt_no", "RCV-2025-000003"},
                                                              {"transfer_id", "t9"},
                                                              {"from_store_id", kOtherStore},
                                                              {"received_by", "u1"},
                                                              {"created_at", 9},
                                                              {"updated_at", 9}})}));
  // A key that is no column is dropped whatever it holds; the missing `phone` takes its default.
  add_rows("customers", Json::array({row("c1", {{"id", "c1"},
                                                {"store_id", kStore},
                                                {"name", "Ayesha"},
                                                {"x\") VALUES (1); --", "dropped"},
                                                {"created_at", 3},
                                                {"updated_at", 3}})}));
  add_rows("products", Json::array({row("p1", {{"id", "p1"},
                                               {"store_id", kStore},
                                               {"name", "Panadol"},
                                               {"reorder_level", 10},
                                               {"created_at", 1},
                                               {"updated_at", 1}})}));
  auto built = build();
  ASSERT_TRUE(built.ok()) << built.error().message;
  // Eight tables received rows: 2 movements, 2 batches, 4 sales and one row in each of the other
  // five, 13 in all.
  EXPECT_EQ(built.value().report.tables, 8u);
  EXPECT_EQ(built.value().report.rows, 13);
  // The rows name u1, u and t9, for which no row was sent, and the report still counts no issue.
  EXPECT_EQ(built.value().report.foreign_key_issues, 0);
  // The audit entry belongs to the swap, so a build alone reports it as not written.
  EXPECT_FALSE(built.value().report.audit_written);
  EXPECT_EQ(built.value().store_id, kStore);
  EXPECT_EQ(built.value().enrolment.store_id, kStore);
  EXPECT_TRUE(live_untouched());

  auto conn = open_target();
  ASSERT_TRUE(conn);
  EXPECT_EQ(rows_of(*conn, "SELECT batch_id, qty_on_hand FROM batch_balances ORDER BY batch_id"),
            Json::parse(R"([["b1", 7]])"));
  // Each product's stock is summed again from the rebuilt balances of its live, active batches,
  // its reorder level beside it.
  EXPECT_EQ(rows_of(*conn, "SELECT store_id, product_id, qty_on_hand, reorder_level FROM product_stock"),
            Json::array({Json::array({kStore, "p1", 7, 10})}));
  EXPECT_EQ(rows_of(*conn, "SELECT name, year, next_value FROM sequences ORDER BY name, year"),
            Json::parse(R"([["invoice:INV", 2024, 118], ["invoice:INV", 2025, 10], ["return", 2025, 5],
                            ["transfer", 2025, 13], ["transfer_receipt", 2025, 4]])"));
  EXPECT_EQ(rows_of(*conn, "SELECT id, name, phone FROM customers"), Json::parse(R"([["c1", "Ayesha", ""]])"));
  // The restored rows must not be queued for upload to the cloud they have just come from.
  EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM outbox"), Json::parse("[[0]]"));
  EXPECT_EQ(rows_of(*conn, "SELECT value FROM app_meta WHERE key = 'store_id'"), Json::array({Json::array({kStore})}));
  // The live store has one category and the cloud sent none, so zero shows that the build does not
  // start from the live data.
  EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM expense_categories"), Json::parse("[[0]]"));
  // The restored product is found by this PC's search index.
  EXPECT_EQ(rows_of(*conn, "SELECT product_id FROM product_search_rows"), Json::parse(R"([["p1"]])"));
  // Every trigger is back: a new row is captured for the cloud again.
  EXPECT_TRUE(exec_batch(conn->handle(),
                         "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
                         "VALUES ('e9', 'x', 'n', 1, 1)")
                  .ok());
  EXPECT_EQ(rows_of(*conn, "SELECT table_name, row_id FROM outbox"), Json::parse(R"([["expense_categories", "e9"]])"));
}

// Rows are fetched in pages of 1000, each request naming the last id of the page before, and a
// table is finished only when a page comes back empty.
TEST_F(CloudRestoreTest, PagesFollowTheLastIdAndEveryTableEndsWithAnEmptyPage) {
  cloud_.call("setSyntheticTable", Json::array({"expense_categories", 2500,
                                                {{"store_id", kStore}, {"name", "cat {i}"}, {"created_at", 1},
                                                 {"updated_at", 1}}}));
  set_counts({{"customers", 0}, {"expense_categories", 2500}});
  auto built = build();
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().report.tables, 2u);
  EXPECT_EQ(built.value().report.rows, 2500);
  // Traced for 2500 rows: the first page starts at null and ends at 1000, the second ends at 2000,
  // the third brings the last 500, and the fourth, asked after 2500, is empty. A short page alone
  // does not end the table.
  EXPECT_EQ(cursors("expense_categories"),
            (std::vector<Json>{nullptr, "r0000001000", "r0000002000", "r0000002500"}));
  // A table announced with zero rows is still asked for once, and its first page is the empty one.
  EXPECT_EQ(cursors("customers"), std::vector<Json>{nullptr});
  for (const auto& r : cloud_.requests()) {
    if (r.path == kRestorePath && r.body.find("table") != std::string::npos) {
      EXPECT_EQ(Json::parse(r.body)["limit"], 1000);
    }
  }
}

TEST_F(CloudRestoreTest, RowsGivenAsArraysReadLikeObjects) {
  cloud_.call("restoreRowsAsArrays", Json::array({true}));
  add_rows("expense_categories", Json::array({row("e1", category("e1")), row("e2", category("e2"))}));
  auto built = build();
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().report.rows, 2);
}

// An empty cloud copy must not replace a shop's data, so the build stops with its own error code
// when there are no tables, when the tables have no rows, and when the enrolment's store has
// nothing in the cloud.
TEST_F(CloudRestoreTest, ACloudCopyWithoutAnyRowChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no tables", [] {}},
      {"tables of no rows", [&] { set_counts({{"customers", 0}, {"expense_categories", 0}}); }},
      {"a new installation tied to a store the cloud holds nothing of",
       [&] { cloud_.call("scriptEnrolmentStore", Json::array({kOtherStore})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both resets come before arrange(), so rows, scripted answers and recorded requests of one
    // case do not reach the next.
    cloud_.call("resetRestore");
    cloud_.reset();
    c.arrange();
    auto built = build();
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().code, "CLOUD_BACKUP_EMPTY");
    EXPECT_EQ(built.error().message, "the cloud holds no backup for this shop; nothing was changed");
    // The counts alone decide this refusal, so no page may have been requested.
    EXPECT_EQ(page_requests(), 0u);
    EXPECT_FALSE(build_left());
    EXPECT_TRUE(live_untouched());
  }
}

// Breaks the build at its successive stages, from the enrolment and the counts to a page in the
// middle of a table. Whatever the stage, the target file must be gone and the live store open with
// its own row.
TEST_F(CloudRestoreTest, AFailedBuildLeavesNoFileAndTheLiveStoreAsItWas) {
  // pages_fetched fixes where the failure falls: false means the build has to stop before it asks
  // for the first page.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
    std::string message;  // a part of it; empty: not checked
    bool pages_fetched;
  };
  // Table names come from the server. One the app does not know must be refused before any page is
  // fetched, and the message repeats it as plain text.
  const std::string injection = "sales\"; DROP TABLE users; --";
  // Some cases fail inside the database: a single movement of -4 would leave batch b1 below zero,
  // which batch_balances rejects, and a row whose one key is no column has nothing to insert.
  const std::vector<Case> cases = {
      {"a table name carrying SQL", [&] { set_counts({{injection, 1}, {"expense_categories", 0}}); },
       "CLOUD_RESTORE_FAILED", "does not know (" + injection + "); update the app first", false},
      {"a table of a newer version",
       [&] { set_counts({{"customers", 0}, {"loyalty_points", 0}}); }, "CLOUD_RESTORE_FAILED",
       "restore from the cloud failed: the cloud has data this version of the app does not know (loyalty_points)",
       false},
      {"a null and an array payload",
       [&] {
         // The announced count is 3, but the null and the array payload do not count as received
         // rows, which leaves 1. The mismatch stops the restore rather than losing two rows
         // silently.
         add_rows("expense_categories",
                  Json::array({row("e1", category("e1")), row("e2", nullptr), row("e3", Json::array({1}))}));
       },
       "CLOUD_RESTORE_FAILED", "expense_categories: expected 3 rows, received 1", true},
      {"a count that lies", [&] { set_counts({{"customers", 2}}); }, "CLOUD_RESTORE_FAILED",
       "customers: expected 2 rows, received 0", true},
      {"the same row twice",
       [&] {
         // The repeated row meets the unique constraint on its id, so the build fails instead of
         // keeping one copy.
         add_rows("expense_categories", Json::array({row("e1", category("e1"))}));
         cloud_.call("repeatRestoreRow", Json::array({"expense_categories", "e1"}));
       },
       "DB_ERROR", "UNIQUE", true},
      {"movements summing below zero",
       [&] { add_rows("stock_movements", Json::array({row("m1", movement("m1", "b1", -4))})); }, "DB_ERROR",
       "batch_balances", true},
      {"a row without columns", [&] { add_rows("expense_categories", Json::array({row("e1", {{"nope", 1}})})); },
       "DB_ERROR", "", true},
      {"a page dropped in the middle of a table",
       [&] {
         // The second of the pages is dropped, after the first 1000 rows have arrived, so a partly
         // filled target has to be removed.
         cloud_.call("setSyntheticTable", Json::array({"expense_categories", 2500,
                                                       {{"store_id", kStore}, {"name", "n{i}"}, {"created_at", 1},
                                                        {"updated_at", 1}}}));
         cloud_.call("dropRestorePage", Json::array({"expense_categories", 2}));
       },
       "CLOUD_OFFLINE", "", true},
      {"the enrolment cannot be reached", [&] { cloud_.script(kEnrolPath, {ScriptedAnswer::dropped()}); },
       "CLOUD_OFFLINE", "", false},
      {"the enrolment answers DEVICE_INACTIVE",
       [&] { cloud_.script(kEnrolPath, {ScriptedAnswer::json(403, {{"error", "DEVICE_INACTIVE"}})}); },
       "CLOUD_DEVICE_INACTIVE", "", false},
      {"the counts cannot be read", [&] { cloud_.script(kRestorePath, {ScriptedAnswer::json(200, {{"counts", nullptr}})}); },
       "CLOUD_SERVER", "", false},
      {"a login of another store on a set-up store",
       [&] {
         // The owner stays in the live store after this case, which is the last in the list, so
         // the cases before it run on an installation that was not yet set up.
         add_owner();
         cloud_.call("scriptEnrolmentStore", Json::array({kOtherStore}));
       },
       "STORE_MISMATCH", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.call("resetRestore");
    cloud_.reset();
    c.arrange();
    auto built = build();
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().code, c.code) << built.error().message;
    if (!c.message.empty()) {
      EXPECT_NE(built.error().message.find(c.message), std::string::npos) << built.error().message;
    }
    EXPECT_EQ(page_requests() > 0, c.pages_fetched);
    EXPECT_FALSE(build_left());
    EXPECT_TRUE(live_untouched());
  }
}

// ---- Swapping ---------------------------------------------------------------------------------

class CloudSwapTest : public CloudRestoreTest {
 protected:
  // GoogleTest calls just this override, so the base setup has to be called by hand. The two cloud
  // ids differ from 'live-row', so categories() tells which data is live.
  void SetUp() override {
    CloudRestoreTest::SetUp();
    add_rows("expense_categories", Json::array({row("cloud-1", category("cloud-1")), row("cloud-2", category("cloud-2"))}));
  }

  // Puts the last build in place. The returned bool says whether the audit entry was written; an
  // error means the restore did not complete. In finish(built()) the argument is evaluated first,
  // so prepared_ is already filled when the body reads it.
  Result<bool, AppError> finish(const BuiltCloudRestore& built, RestoreActors actors = {}) {
    return finish_cloud_restore(state(), *prepared_, built, actors, ctx_);
  }
  // On failure the test is marked as failed but goes on with an empty build.
  BuiltCloudRestore built() {
    auto b = build();
    EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error().message);
    return b.ok() ? std::move(b).value() : BuiltCloudRestore{};
  }
  Json categories() { return live("SELECT id FROM expense_categories ORDER BY id"); }
  std::size_t audit_rows(const std::string& action) {
    return live("SELECT count(*) FROM audit_log WHERE action = '" + action + "'")[0][0].get<std::size_t>();
  }
  // Counts both forms a safety copy can take: the regular pre-restore backup, known by its file
  // name, and the plain byte copy named "pre-restore-...". The folder must exist, since
  // directory_iterator throws otherwise.
  std::size_t safety_files() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(backups_dir(pc_.data_dir()))) {
      const std::string name = e.path().filename().string();
      n += name.starts_with("pre-restore-") || backup_kind_of_file_name(name) == BackupKind::PreRestore;
    }
    return n;
  }

  // The hooks for a swap: backup files, clock and fiscal recovery. Tests that set none run with
  // the defaults.
  RestoreContext ctx_;
};

TEST_F(CloudSwapTest, ASwapReplacesTheStoreLinksItAndRecordsTheRestore) {
  bool fiscal_ran = false;
  ctx_.fiscal_recovery = [&](DbState& s, std::int64_t) -> Result<void, AppError> {
    // Stores the open check instead of plain true, so the flag shows that the hook ran and that it
    // was given an open database.
    fiscal_ran = database_open(s);
    return {};
  };
  auto b = built();
  auto audited = finish(b, RestoreActors{"cashier-1", "owner-1"});
  ASSERT_TRUE(audited.ok()) << audited.error().message;
  EXPECT_TRUE(audited.value());
  EXPECT_TRUE(fiscal_ran);
  EXPECT_FALSE(build_left());
  EXPECT_EQ(categories(), Json::parse(R"([["cloud-1"], ["cloud-2"]])"));
  // The replaced store was kept as one safety copy.
  EXPECT_EQ(safety_files(), 1u);
  // The login obtained by the enrolment during the build is saved by the swap, not before it.
  auto linked = load_cloud_credentials(state());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->email, b.enrolment.email);
  EXPECT_EQ(audit_rows("backup.linked"), 1u);
  // The first actor is recorded as the user and the second as the approver.
  EXPECT_EQ(live("SELECT user_id, approved_by, json_extract(details, '$.source') FROM audit_log "
                 "WHERE action = 'backup.restored'"),
            Json::parse(R"([["cashier-1", "owner-1", "cloud"]])"));
}

// The scenarios share one live store and run in order. Each starts from what the one before left
// behind, such as the rows, the linked login or a trigger, so they cannot be reordered freely.
TEST_F(CloudSwapTest, FaultsLeaveTheStatedDiskAndState) {
  FailingBackupFiles files;
  // Passes file work through until fail() arms a fault; its number says which coming call of that
  // operation fails.
  ctx_.backups.files = &files;
  const std::int64_t fixed = 1'765'000'000'000;
  const fs::path backups = backups_dir(pc_.data_dir());
  // Fixes the clock so that the backup's file name is known in advance, then puts a directory
  // where its temporary file belongs, so the backup cannot be written.
  auto block_pre_restore_backup = [&](std::int64_t at) {
    ctx_.backups.clock = [at] { return at; };
    fs::create_directories(temp_path_for(backups / backup_file_name(BackupKind::PreRestore, at)));
  };
  {
    SCOPED_TRACE("the pre-restore backup fails: a byte copy stands in and the restore goes on");
    block_pre_restore_backup(fixed);
    auto audited = finish(built());
    ASSERT_TRUE(audited.ok()) << audited.error().message;
    EXPECT_TRUE(fs::exists(backups / ("pre-restore-" + utc_compact_stamp(fixed) + ".db")));
    EXPECT_EQ(categories(), Json::parse(R"([["cloud-1"], ["cloud-2"]])"));
    // Gives the live store a row that the cloud lacks. Without it, a swap that should have been
    // refused would look the same as no swap.
    pc_.exec("INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES ('live-2', '" + kStore +
             "', 'Live', 1, 1)");
  }
  const Json live_rows = categories();
  {
    SCOPED_TRACE("both copies fail: refused, the live store open and unchanged");
    // Five seconds later gives a new time stamp, so the names differ from those of the first
    // scenario.
    block_pre_restore_backup(fixed + 5000);
    auto b = built();
    // Armed after the build, so the fault falls on finish(). The regular backup is blocked
    // already, and this makes the byte copy that stands in for it fail too.
    files.fail(Op::Copy, 1, ENOSPC);
    auto audited = finish(b);
    ASSERT_FALSE(audited.ok());
    EXPECT_EQ(audited.error().code, "IO_ERROR");
    EXPECT_TRUE(database_open(state()));
    EXPECT_EQ(categories(), live_rows);
    // A refused swap also throws the build away; trying again needs a new download.
    EXPECT_FALSE(build_left());
    EXPECT_NE(log_text().find("ERROR qiv::backup: restore refused, the current database stays: "), std::string::npos);
  }
  ctx_.backups.clock = now_ms;
  {
    SCOPED_TRACE("the build cannot be opened at the check: refused after the safety copy");
    auto b = built();
    // Overwrites the finished build with bytes that the key cannot open, so the check before the
    // swap has to catch it.
    testing::write_file(target(), std::string(8192, 'x'));
    const std::size_t before = safety_files();
    auto audited = finish(b);
    ASSERT_FALSE(audited.ok());
    EXPECT_EQ(audited.error().code, "DB_WRONG_KEY") << audited.error().message;
    EXPECT_TRUE(database_open(state()));
    EXPECT_EQ(categories(), live_rows);
    // One more safety file than before shows that the copy is made ahead of the check.
    EXPECT_EQ(safety_files(), before + 1);
    EXPECT_FALSE(build_left());
  }
  {
    SCOPED_TRACE("the relink's sealed login cannot be written: the restored store stays open, the earlier "
                 "login and both schedules whole, with no fiscal recovery and no audit entry");
    bool fiscal_ran = false;
    ctx_.fiscal_recovery = [&](DbState&, std::int64_t) -> Result<void, AppError> {
      fiscal_ran = true;
      return {};
    };
    auto b = built();
    const fs::path login_file = cloud_file_path(pc_.data_dir());
    const std::string earlier_login = testing::read_file(login_file);
    ASSERT_FALSE(earlier_login.empty()) << "linked by the restores above";
    // Values other than zero, so a reset of either schedule would show in the checks below.
    state().cloud_push.failures = 3;
    state().cloud_push.next_attempt_at = 4'242;
    state().transfer_next_sync_at = 777;
    state().transfer_inbox_empty_fetches = 4;
    // A directory at the temporary path stops the new login from being written, while the earlier
    // login file stays as it is.
    const fs::path link_temp = login_file.native() + ".tmp";
    fs::create_directories(link_temp);
    auto audited = finish(b);
    ASSERT_FALSE(audited.ok());
    EXPECT_EQ(audited.error().code, "IO_ERROR");
    EXPECT_TRUE(database_open(state()));
    // The swap comes before the relink, so the cloud rows are live even though finish() returned
    // an error.
    EXPECT_EQ(categories(), Json::parse(R"([["cloud-1"], ["cloud-2"]])"));
    EXPECT_EQ(testing::read_file(login_file), earlier_login);
    const std::optional<DeviceCredentials> kept = load_cloud_credentials(state());
    ASSERT_TRUE(kept);
    // The new enrolment has a different address, so a mismatch here shows that the earlier login
    // was kept.
    EXPECT_NE(kept->email, b.enrolment.email);
    EXPECT_EQ(state().cloud_push.failures, 3u);
    EXPECT_EQ(state().cloud_push.next_attempt_at, 4'242);
    EXPECT_EQ(state().transfer_next_sync_at, 777);
    EXPECT_EQ(state().transfer_inbox_empty_fetches, 4u);
    EXPECT_FALSE(fiscal_ran);
    // The audit log is the restored store's own, so zero means that this swap added neither entry.
    EXPECT_EQ(audit_rows("backup.linked"), 0u);
    EXPECT_EQ(audit_rows("backup.restored"), 0u);
    EXPECT_FALSE(build_left());
    // Cleared so that the later scenarios can write their login again.
    fs::remove_all(link_temp);
  }
  {
    SCOPED_TRACE("the fiscal recovery fails: logged, and the restore stands");
    // This also replaces the previous hook, whose captured flag has gone out of scope.
    ctx_.fiscal_recovery = [](DbState&, std::int64_t) -> Result<void, AppError> { return err(AppError::io("no")); };
    auto audited = finish(built());
    ASSERT_TRUE(audited.ok()) << audited.error().message;
    EXPECT_TRUE(audited.value());
    EXPECT_NE(log_text().find("ERROR qiv::fiscal: post-restore fiscal recovery failed: io error: no"),
              std::string::npos);
  }
  ctx_.fiscal_recovery = nullptr;
  {
    SCOPED_TRACE("the audit entry cannot be written: the restore stands, auditWritten false");
    auto b = built();
    {
      // The trigger goes into the build, because the audit entry is written to the restored store
      // after the swap. It refuses 'backup.restored' alone, so 'backup.linked' still gets through.
      // The inner block closes the connection before finish() moves the file.
      auto conn = open_target();
      ASSERT_TRUE(exec_batch(conn->handle(),
                             "CREATE TRIGGER test_no_restore_audit BEFORE INSERT ON audit_log "
                             "WHEN NEW.action = 'backup.restored' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                      .ok());
    }
    auto audited = finish(b);
    ASSERT_TRUE(audited.ok()) << audited.error().message;
    EXPECT_FALSE(audited.value());
    EXPECT_EQ(audit_rows("backup.linked"), 1u);
    EXPECT_NE(log_text().find("ERROR qiv::backup: the restore's audit entry could not be written: "), std::string::npos);
  }
  {
    SCOPED_TRACE("the rename fails: closed until the next open, which finds the old data");
    // The trigger became part of the live store with the last swap and has to go before the next
    // scenario.
    pc_.exec("DROP TRIGGER test_no_restore_audit");
    const Json before = categories();
    auto b = built();
    // The pre-restore backup renames its file into place once; the swap's rename is next.
    files.fail(Op::Rename, 2, EIO);
    auto audited = finish(b);
    ASSERT_FALSE(audited.ok());
    EXPECT_EQ(audited.error().code, "IO_ERROR");
    // By the time of the rename the live store has been closed, and a failed rename leaves it so.
    // The rows can be read again only after open_database().
    EXPECT_FALSE(state().connection);
    EXPECT_FALSE(build_left());
    ASSERT_TRUE(open_database(state(), kStore).ok());
    EXPECT_EQ(categories(), before);
  }
}

// The build is written under the key held when it was prepared. If the vault's key changes before
// the swap, the finished file would no longer open with it, so finish() has to notice and refuse.
TEST_F(CloudSwapTest, AKeyChangedDuringTheDownloadStopsTheSwap) {
  // Another PC's backup of the same store, restored with the recovery code while the cloud copy
  // downloads, brings its own key into the vault.
  RecoveryPc other;
  ASSERT_NO_FATAL_FAILURE(other.open(kStore));
  // Wraps the other PC's key with the recovery code, so this PC can open that backup by giving the
  // same code.
  ASSERT_TRUE(set_recovery_wrap(other.state().vault, other.key(), kCode).ok());
  auto other_backup = backup_now(other.state(), BackupKind::Manual);
  ASSERT_TRUE(other_backup.ok());

  auto b = built();
  // Runs between build and swap on purpose: it replaces both the live data and the vault's key
  // while the cloud copy waits.
  auto restored = restore_backup_body(state(), other_backup.value().path, kCode, std::nullopt, {}, {});
  ASSERT_TRUE(restored.ok()) << restored.error().message;
  auto audited = finish(b);
  ASSERT_FALSE(audited.ok());
  EXPECT_EQ(audited.error().code, "CLOUD_RESTORE_FAILED");
  EXPECT_EQ(audited.error().message,
            "restore from the cloud failed: the store changed while the cloud copy was downloaded; nothing was replaced");
  EXPECT_FALSE(build_left());
  EXPECT_TRUE(database_open(state()));
  EXPECT_EQ(categories(), Json::array());  // the other PC's backup, untouched by the cloud copy
}

TEST_F(CloudSwapTest, AnEmptyInstallationAdoptsTheCloudsStoreUnlessSetUpMeanwhile) {
  // Gives the other store a row of its own, since a build with nothing to restore is refused.
  add_rows("expense_categories", Json::array({row("theirs", category("theirs", kOtherStore))}));
  {
    SCOPED_TRACE("an owner created during the download: nothing replaced");
    cloud_.call("scriptEnrolmentStore", Json::array({kOtherStore}));
    auto b = built();
    EXPECT_EQ(b.store_id, kOtherStore);
    // Added after the build was accepted, so the refusal shows that finish() checks again whether
    // the installation has been set up.
    add_owner();
    auto audited = finish(b);
    ASSERT_FALSE(audited.ok());
    EXPECT_EQ(audited.error().code, "STORE_MISMATCH");
    EXPECT_FALSE(build_left());
    EXPECT_TRUE(live_untouched());
    // Without the owner the installation counts as never set up again, as the next scenario needs.
    pc_.exec("DELETE FROM users");
  }
  {
    SCOPED_TRACE("still never set up: the cloud's store is taken");
    cloud_.call("scriptEnrolmentStore", Json::array({kOtherStore}));
    auto audited = finish(built());
    ASSERT_TRUE(audited.ok()) << audited.error().message;
    // The new id must be in both places: the state in memory here and the restored database's
    // app_meta below.
    EXPECT_EQ(*state().store_id, kOtherStore);
    EXPECT_EQ(live("SELECT value FROM app_meta WHERE key = 'store_id'"), Json::array({Json::array({kOtherStore})}));
    ASSERT_TRUE(load_cloud_credentials(state()));
    EXPECT_NE(log_text().find("INFO  qiv::backup: restoring another store into an empty installation: " + kStore +
                              " → " + kOtherStore),
              std::string::npos);
  }
}

}  // namespace
}  // namespace qiv
