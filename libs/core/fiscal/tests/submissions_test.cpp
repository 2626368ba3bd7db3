// The queue's selection, the claim of a batch, the back-off and the audit rows of a resend, on a
// reporting store whose rows the real triggers create.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/fiscal/submissions.h"
#include "libs/core/testing/fiscal_store.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

using testing::FiscalReturn;
using testing::FiscalSale;
using testing::FiscalStore;
using nlohmann::json;

using Picked = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Keeps the order, which the tests compare too, and keeps the optional, because an empty POS id
// and a missing one are different results.
Picked picked(const std::vector<SubmissionPick>& picks) {
  Picked out;
  for (const SubmissionPick& p : picks) out.emplace_back(p.id, p.pos_id);
  return out;
}

class FiscalSubmissionsTest : public ::testing::Test {
 protected:
  // open() can fail inside with a fatal assertion, which by itself only leaves that function.
  // GoogleTest skips the test body when SetUp has failed this way.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(store_.open()); }

  // Adds only the sale; its queue row, with the id "sale:" + id, comes from the triggers. Passing
  // nullopt for the device gives a row that belongs to no device.
  void sale(const std::string& id, std::optional<std::string> device = std::string(testing::kCounterDevice),
            std::int64_t created_at = testing::kGoLiveAt) {
    store_.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = created_at, .device_id = device});
  }

  FiscalStore store_;
};

// Each case on a store of its own.
TEST(FiscalSelectionTest, PicksWhatMaySendNow) {
  struct Case {
    const char* name;
    std::function<void(FiscalStore&)> setup;
    const char* status;
    // The cases call it unlinked when this is true: a row then needs a POS id that is not empty in
    // order to be picked.
    bool require_pos_id;
    Picked expected;
  };
  auto sale_on = [](std::string id, std::optional<std::string> device, std::int64_t at = testing::kGoLiveAt) {
    // Captures by copy, because the step runs in the loop at the end, long after the arguments of
    // sale_on are gone.
    return [=](FiscalStore& s) {
      s.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = at, .device_id = device});
    };
  };
  auto then = [](std::vector<std::function<void(FiscalStore&)>> steps) {
    return [steps](FiscalStore& s) {
      for (const auto& step : steps) step(s);
    };
  };
  auto exec = [](std::string sql) { return [sql](FiscalStore& s) { s.exec(sql); }; };
  // A queued sale s1 and its queued return r1, the sale then moved to `sale_status`.
  auto returned_while = [&](const char* sale_status) {
    // The return is added while its sale is still queued, and the update then moves the sale's row
    // alone. The return's row stays queued, so it is the sale's status that decides whether it is
    // picked.
    return then({sale_on("s1", "dev-a"),
                 [](FiscalStore& s) {
                   s.add_return(FiscalReturn{.id = "r1", .return_no = "RET-1", .sale_id = "s1", .amount = 100});
                 },
                 exec(std::string("UPDATE fiscal_submissions SET status = '") + sale_status +
                      "' WHERE id = 'sale:s1'")});
  };
  auto many = [&](int n) {
    std::vector<std::function<void(FiscalStore&)>> steps;
    // Ids run against time, so only the time order gives the oldest.
    for (int i = 0; i < n; ++i) steps.push_back(sale_on("s" + std::to_string(100 - i), "dev-a", 2000 + i));
    return then(steps);
  };
  Picked oldest_twenty;
  // From 25 sales with the ids s100 down to s76, the oldest twenty are s100 to s81. Sorting by id
  // would bring s76 forward right after s100.
  for (int i = 0; i < 20; ++i) oldest_twenty.emplace_back("sale:s" + std::to_string(100 - i), "POS-A");

  // A row takes the POS id of its own device, and the main PC's only when it names no device. A
  // deleted device therefore gives no POS id at all and does not fall back to the main PC. A
  // queued return waits until its sale is accepted, but a return in needs_check is picked whatever
  // the state of its sale.
  const Case cases[] = {
      {"unlinked: the row's device has no POS id",
       then({exec("UPDATE devices SET fiscal_pos_id = '' WHERE id = 'dev-a'"), sale_on("s1", "dev-a")}), "queued",
       true, {}},
      {"unlinked: a row without a device and the main PC without a POS id",
       then({exec("UPDATE devices SET fiscal_pos_id = '' WHERE id = 'main-1'"), sale_on("s1", std::nullopt)}),
       "queued", true, {}},
      {"linked: both picked with their empty POS ids",
       then({exec("UPDATE devices SET fiscal_pos_id = ''"), sale_on("s1", "dev-a"), sale_on("s2", std::nullopt)}),
       "queued", false, {{"sale:s1", ""}, {"sale:s2", ""}}},
      {"unlinked: the device's POS id, the main PC's for a row without a device",
       then({sale_on("s1", "dev-a"), sale_on("s2", std::nullopt)}), "queued", true,
       {{"sale:s1", "POS-A"}, {"sale:s2", "POS-MAIN"}}},
      {"linked: a deleted device's row picked without a POS id",
       then({sale_on("s1", "dev-a"), exec("UPDATE devices SET deleted_at = 5 WHERE id = 'dev-a'")}), "queued", false,
       {{"sale:s1", std::nullopt}}},
      {"unlinked: a deleted device's row waits",
       then({sale_on("s1", "dev-a"), exec("UPDATE devices SET deleted_at = 5 WHERE id = 'dev-a'")}), "queued", true,
       {}},
      {"a return waits while its sale is queued", returned_while("queued"), "queued", true, {{"sale:s1", "POS-A"}}},
      {"... sending", returned_while("sending"), "queued", true, {}},
      {"... rejected", returned_while("rejected"), "queued", true, {}},
      {"... needs_check", returned_while("needs_check"), "queued", true, {}},
      {"... and goes once it is accepted", returned_while("accepted"), "queued", true, {{"return:r1", "POS-A"}}},
      {"a return in needs_check does not wait",
       then({returned_while("queued"), exec("UPDATE fiscal_submissions SET status = 'needs_check'")}),
       "needs_check", true, {{"sale:s1", "POS-A"}, {"return:r1", "POS-A"}}},
      {"deleted rows, other stores' rows and rows before go-live are not picked",
       then({sale_on("s1", "dev-a"), sale_on("s2", "dev-a"), sale_on("s0", "dev-a", testing::kGoLiveAt - 1),
             exec("UPDATE fiscal_submissions SET deleted_at = 5 WHERE id = 'sale:s2'"),
             exec("INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
                  "updated_at) VALUES ('sale:x', 'store-2', 'fbr', 'sale', 'x', 'queued', 1, 1)")}),
       "queued", false, {{"sale:s1", "POS-A"}}},
      {"25 rows: the 20 oldest", many(25), "queued", true, oldest_twenty},
      {"a tie in created_at goes by id", then({sale_on("s-b", "dev-a"), sale_on("s-a", "dev-a")}), "queued", true,
       {{"sale:s-a", "POS-A"}, {"sale:s-b", "POS-A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setups change devices and statuses for good, so a shared store would carry one case into
    // the next.
    FiscalStore fresh;
    ASSERT_NO_FATAL_FAILURE(fresh.open());
    ASSERT_NO_FATAL_FAILURE(c.setup(fresh));
    auto picks = fiscal_select_submissions(fresh.conn(), testing::kStoreId, c.status, c.require_pos_id);
    ASSERT_TRUE(picks.ok()) << picks.error().message;
    EXPECT_EQ(picked(picks.value()), c.expected);
    for (const SubmissionPick& p : picks.value()) {
      // The id is built from the type and the document's id, for example "return:r1", and the
      // other tests here address rows by that form.
      EXPECT_EQ(p.id, (p.doc_type == "sale" ? "sale:" : "return:") + p.doc_id);
    }
  }
}

// The pick reads on past rows it cannot send: after a given row the selection answers the rows
// that follow it in the same order, a tie in created_at going by id.
TEST_F(FiscalSubmissionsTest, AfterARowTheSelectionGoesOnInItsOrder) {
  // s-b goes in before s-a at the same time, so the order of insertion cannot pass for the order
  // by id. s-0 sorts first by id but is later by one, which shows that time comes before id.
  sale("s-b");
  sale("s-a");
  sale("s-0", std::string(testing::kCounterDevice), testing::kGoLiveAt + 1);
  auto all = fiscal_select_submissions(store_.conn(), testing::kStoreId, "queued", true);
  ASSERT_TRUE(all.ok()) << all.error().message;
  ASSERT_EQ(picked(all.value()), (Picked{{"sale:s-a", "POS-A"}, {"sale:s-b", "POS-A"}, {"sale:s-0", "POS-A"}}));
  // Entry i holds what must follow row i: two rows after s-a, one after s-b and none after the
  // last.
  const std::vector<Picked> following{{{"sale:s-b", "POS-A"}, {"sale:s-0", "POS-A"}}, {{"sale:s-0", "POS-A"}}, {}};
  for (std::size_t i = 0; i < all.value().size(); ++i) {
    SCOPED_TRACE(all.value()[i].id);
    // The row itself marks the place to go on from, and it is not picked again.
    auto after = fiscal_select_submissions(store_.conn(), testing::kStoreId, "queued", true, &all.value()[i]);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(picked(after.value()), following[i]);
  }
}

TEST_F(FiscalSubmissionsTest, ABatchIsClaimedWholeOrNotAtAll) {
  for (const char* id : {"s1", "s2", "s3"}) sale(id);
  // Puts the obstacle in the middle, so that one claim has already run when the plan fails and
  // another is still to come.
  store_.set_status("sale:s2", "needs_check");
  const json before = store_.snapshot();
  std::vector<PlanStep> plan{claim_step("sale:s1", 5000), claim_step("sale:s2", 5000), claim_step("sale:s3", 5000)};
  auto ran = run_plan(store_.conn(), plan);
  ASSERT_FALSE(ran.ok());
  // The claim of s2 is step 1, counting from zero, and it finds no queued row to change.
  EXPECT_EQ(AppError::from(ran.error()).message, "GUARD_FAILED:1:1:0");
  // The claim of s1 had gone through before the failure, so an equal snapshot shows that it was
  // rolled back.
  EXPECT_EQ(store_.snapshot(), before);

  store_.set_status("sale:s2", "queued");
  ASSERT_TRUE(run_plan(store_.conn(), plan).ok());
  // DISTINCT folds the three rows into one only if they agree in every column. One attempt each
  // also shows that the failed run left no count behind.
  EXPECT_EQ(store_.rows("SELECT DISTINCT status, attempts, sent_at FROM fiscal_submissions"),
            json::parse(R"([["sending", 1, 5000]])"));
}

// The wait is 30'000 ms doubled for each failure after the first: the fifth gives 30'000 * 16 =
// 480'000, and the sixth would give 960'000 but is held at 600'000. Zero failures wait as long as
// one. The largest count is there because doubling that often would overflow without the limit.
TEST_F(FiscalSubmissionsTest, BackOffDoublesFromHalfAMinuteToTenMinutes) {
  const std::pair<std::uint32_t, std::int64_t> table[] = {
      {0, 30'000}, {1, 30'000}, {2, 60'000}, {3, 120'000}, {5, 480'000}, {6, 600'000}, {40, 600'000},
      {UINT32_MAX, 600'000}};
  for (const auto& [failures, ms] : table) EXPECT_EQ(fiscal_backoff_ms(failures), ms) << failures;
}

TEST_F(FiscalSubmissionsTest, AResendLeavesItsAuditRow) {
  struct Case {
    const char* name;
    std::optional<std::string> by;
    bool main_device_live;
    // Held as JSON so that the missing device can be compared as null with the column read back.
    json device;
  } cases[] = {
      {"by the owner, on the main PC", std::string("u-owner"), true, "main-1"},
      {"by nobody, with no main PC left", std::nullopt, false, nullptr},
  };
  // Both cases share one store, so each needs a sale of its own. The case that deletes the main PC
  // has to come last, since nothing brings it back.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "s" + std::to_string(++n);
    sale(id);
    // Stands for the refusal that the resend starts from; this status returns as "from" in the
    // details of the audit row.
    store_.set_status("sale:" + id, "rejected");
    if (!c.main_device_live) store_.exec("UPDATE devices SET deleted_at = 5 WHERE id = 'main-1'");
    ASSERT_TRUE(resend_fiscal_submission(store_.state(), "sale:" + id, c.by, 7000).ok());
    const json audit = store_.rows("SELECT id, store_id, user_id, approved_by, action, entity, entity_id, details, "
                                   "device_id, created_at FROM audit_log WHERE entity_id = 'sale:" + id + "'");
    ASSERT_EQ(audit.size(), 1u);
    const json by = c.by ? json(*c.by) : json(nullptr);
    EXPECT_EQ(audit[0][0].get<std::string>().size(), 36u);
    // In the text form of a UUID the version is the character at index 14, after eight digits, a
    // hyphen, four digits and another hyphen.
    EXPECT_EQ(audit[0][0].get<std::string>()[14], '7') << "a UUID version 7";
    json rest = audit[0];
    // The id differs in each run, so it is checked by its form above and taken out before the rest
    // is compared as a whole.
    rest.erase(0);
    // The same person fills both user_id and approved_by, and both are null when nobody is named.
    // The device is the live main PC, or null without one.
    EXPECT_EQ(rest, json::array({"store-1", by, by, "fiscal.resend", "fiscal_submission", "sale:" + id,
                           R"({"from":"rejected"})", c.device, 7000}));
  }
}

TEST_F(FiscalSubmissionsTest, TheMainDeviceIsTheLiveMainRow) {
  EXPECT_EQ(find_main_device_id(store_.state(), testing::kStoreId).value(), std::optional<std::string>("main-1"));
  // Having no main device is a normal result with an empty value, not an error.
  EXPECT_FALSE(find_main_device_id(store_.state(), "store-2").value().has_value());
  store_.exec("UPDATE devices SET deleted_at = 5 WHERE id = 'main-1'");
  EXPECT_FALSE(find_main_device_id(store_.state(), testing::kStoreId).value().has_value());

  // Takes the store id out of the shared state and keeps it for putting back, since the check of
  // the connection below should fail for the connection alone.
  std::optional<std::string> store_id = std::exchange(store_.state().store_id, std::nullopt);
  EXPECT_EQ(write_fiscal_audit(store_.state(), "fiscal.resend", "sale:s1", json::object(), std::nullopt, 1)
                .error()
                .code,
            "DATABASE_LOCKED");
  store_.state().store_id = std::move(store_id);
  auto conn = std::move(store_.state().connection);
  EXPECT_EQ(find_main_device_id(store_.state(), testing::kStoreId).error().code, "DATABASE_LOCKED");
  // Put back so that the fixture tears down a store whose state is whole again.
  store_.state().connection = std::move(conn);
}

}  // namespace
}  // namespace qiv
