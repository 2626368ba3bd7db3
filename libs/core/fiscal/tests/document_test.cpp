// The fiscal document read back from one reporting store: a sale's lines with their tax split
// and keys, a return's share of the sold lines' tax, the bounds that give no document, and the
// payment mode of every way a sale is paid or a return refunded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/fiscal/document.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

using testing::FiscalProduct;
using testing::FiscalReturn;
using testing::FiscalSale;
using testing::FiscalSaleLine;
using testing::FiscalStore;

// Catalogue items of the embedded catalogue.
constexpr const char* kSyringeMaster = "cat_c917d1e64e7f5c2f9eb3";  // kind "medical"

// Sale "s1" becomes submission id "sale:s1" with document type "sale"; the last field stays unset.
SubmissionPick sale_pick(const std::string& id) { return {"sale:" + id, "sale", id, std::nullopt}; }
// The id prefix and the document type differ here: return "r1" gives submission id "return:r1",
// but its type is "sale_return".
SubmissionPick return_pick(const std::string& id) { return {"return:" + id, "sale_return", id, std::nullopt}; }

// Gives each test a fresh store with the same four products, which differ in how a line that sells
// them gets its key, its rate and its place in the document.
class FiscalDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion inside open() leaves only open() itself. The wrapper makes SetUp stop as
    // well, so no product is added to a store that did not open.
    ASSERT_NO_FATAL_FAILURE(store_.open());
    // No master id, so the key is made from the lower-cased name and strength: "panadol|500mg".
    // The syringe below is keyed by its master id instead, and the empty master id of Brufen
    // counts as none, which gives "brufen|400mg".
    store_.add_product(FiscalProduct{.id = "p-panadol", .name = "Panadol", .strength = "500mg",
                                     .generics = {"Paracetamol"}, .tax_bps = 1800, .pct_code = "3004.9099"});
    store_.add_product(FiscalProduct{.id = "p-syringe", .name = "Syringe", .strength = "3ml",
                                     .master_id = std::string(kSyringeMaster), .tax_bps = 500});
    store_.add_product(FiscalProduct{.id = "p-brufen", .name = "Brufen", .strength = "400MG",
                                     .master_id = std::string(""), .generics = {}});
    // Belongs to another store, so a line that sells it finds no product here and is left out of
    // the document.
    store_.add_product(FiscalProduct{.id = "p-elsewhere", .name = "Elsewhere", .store_id = "store-2"});
  }

  // None comes back both for a document that cannot be built and for an error, but an error also
  // marks the test as failed. The message is streamed only when the expectation fails, so error()
  // is not read on a good result. Tests that expect an error must call the builder directly.
  std::optional<FiscalDocument> build(const SubmissionPick& pick) {
    auto built = build_fiscal_document(store_.conn(), testing::kStoreId, pick);
    EXPECT_TRUE(built.ok()) << built.error().message;
    return built.ok() ? built.value() : std::nullopt;
  }

  // A sale of one line, paid as `payments` say.
  void paid_sale(const std::string& id) {
    // No payment row is added here, so the sale reads as Credit until a test adds one. The line's
    // id is the sale's id with "-l", and later updates and return lines rely on that.
    store_.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .total = 100});
    store_.add_sale_line(id, FiscalSaleLine{.id = id + "-l", .product_id = "p-panadol"});
  }

  // GoogleTest makes a new fixture object for each test, so ids such as "s1" can be used again
  // without clashing.
  FiscalStore store_;
};

// Five lines go in and three come out. The header amounts differ on purpose from the sums of the
// kept lines (12,600 and 1,845), which shows they are read from the sale and not added up.
TEST_F(FiscalDocumentTest, ASaleCarriesItsLiveLinesWithTheirKeysAndTax) {
  store_.add_sale(FiscalSale{.id = "s1", .invoice_no = "INV-1", .created_at = 4000, .total = 20000, .tax = 2500,
                             .discount = -100});
  // Read by line group, then id.
  store_.add_sale_line("s1", {.id = "l3", .product_id = "p-syringe", .qty_base = 1, .line_total = 500, .line_group = 1});
  // Added after l3 but expected first: a line given no group sorts ahead of groups 1 and 2.
  store_.add_sale_line("s1", {.id = "l2", .product_id = "p-panadol", .qty_base = 2, .line_total = 11800, .tax = 1800,
                              .discount = 200, .tax_bps = 1800});
  store_.add_sale_line("s1", {.id = "l4", .product_id = "p-panadol", .qty_base = 1, .line_total = 300, .tax = 45,
                              .discount = -100, .tax_bps = 1500, .line_group = 2});
  // Left out because it is soft-deleted, while l0 below is left out because its product is in
  // another store. Neither stops the rest of the sale from being reported.
  store_.add_sale_line("s1", {.id = "l1", .product_id = "p-panadol", .deleted = true});
  store_.add_sale_line("s1", {.id = "l0", .product_id = "p-elsewhere"});
  store_.add_payment("s1", testing::kCashAccount);

  std::optional<FiscalDocument> doc = build(sale_pick("s1"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->doc_id, "s1");
  EXPECT_EQ(doc->doc_no, "INV-1");
  EXPECT_EQ(doc->kind, DocKind::Sale);
  EXPECT_EQ(doc->created_at, 4000);
  // The header keeps the sale's own amounts, whatever lines were left out.
  EXPECT_EQ(doc->total, 20000);
  EXPECT_EQ(doc->tax, 2500);
  // The sale was stored with a discount of -100; a negative header discount is read as 0, the same
  // rule as for a line.
  EXPECT_EQ(doc->discount, 0);
  EXPECT_FALSE(doc->original_doc_id.has_value());
  EXPECT_EQ(doc->payment, PaymentMode::Cash);
  // Fatal, because the checks below index the lines and would read past the end of a shorter list.
  ASSERT_EQ(doc->lines.size(), 3u);

  const FiscalLine& panadol = doc->lines[0];
  EXPECT_EQ(panadol.product_name, "Panadol");
  EXPECT_EQ(panadol.strength, "500mg");
  EXPECT_EQ(panadol.generics, std::vector<std::string>{"Paracetamol"});
  EXPECT_EQ(panadol.product_key, "panadol|500mg");
  EXPECT_EQ(panadol.pct_code, "3004.9099");
  EXPECT_FALSE(panadol.kind.has_value());
  EXPECT_EQ(panadol.qty_base, 2);
  EXPECT_EQ(panadol.total, 11800);
  EXPECT_EQ(panadol.tax, 1800);
  // 11,800 less the tax of 1,800. The line's discount of 200 is not taken off again here.
  EXPECT_EQ(panadol.value_excl_tax, 10000);
  EXPECT_EQ(panadol.tax_bps, 1800);
  EXPECT_EQ(panadol.discount, 200);

  const FiscalLine& syringe = doc->lines[1];
  EXPECT_EQ(syringe.product_key, kSyringeMaster);
  // The kind comes from the catalogue item the master id names; the Panadol line has no master id
  // and so no kind.
  EXPECT_EQ(syringe.kind, std::optional<std::string>("medical"));
  EXPECT_TRUE(syringe.generics.empty());
  EXPECT_EQ(syringe.tax_bps, 500) << "no rate on the line: the product's";
  // No tax was given on this line, so the whole 500 is the value without tax, although the
  // product's rate of 500 basis points is still reported. The tax is never worked out from the
  // rate.
  EXPECT_EQ(syringe.value_excl_tax, 500);

  EXPECT_EQ(doc->lines[2].discount, 0) << "a negative line discount is none";
  EXPECT_EQ(doc->lines[2].tax_bps, 1500);
}

// A returned line's tax is the sold line's tax times the returned quantity over the sold quantity,
// rounded to the nearest unit with a half going up: 101 x 1 / 2 = 50.5 becomes 51. Returning
// sold-a in two parts gives 33 + 67, which adds back up to its full 100.
TEST_F(FiscalDocumentTest, AReturnTakesItsShareOfTheSoldLinesTax) {
  store_.add_sale(FiscalSale{.id = "s1", .invoice_no = "INV-1", .total = 1500, .tax = 201});
  store_.add_sale_line("s1", {.id = "sold-a", .product_id = "p-panadol", .qty_base = 3, .line_total = 900, .tax = 100});
  store_.add_sale_line("s1", {.id = "sold-b", .product_id = "p-brufen", .qty_base = 2, .line_total = 400, .tax = 101});
  store_.add_sale_line("s1", {.id = "sold-c", .product_id = "p-syringe", .qty_base = 1, .line_total = 200, .tax = 0,
                              .deleted = true});
  // The refund goes to the wallet account, which is why the document's payment is Card further
  // down.
  store_.add_return(FiscalReturn{.id = "r1", .return_no = "RET-1", .sale_id = "s1", .created_at = 5000,
                                 .amount = 1300, .refund_account_id = std::string(testing::kWalletAccount)});
  store_.add_return_line("r1", "rl1", "sold-a", 1, 300);
  store_.add_return_line("r1", "rl2", "sold-a", 2, 600);
  store_.add_return_line("r1", "rl3", "sold-b", 1, 200);
  store_.add_return_line("r1", "rl4", "sold-c", 1, 200);
  // Matches no sold line, so there is no tax to share and no product to name, and the line is
  // dropped. The return's amount of 1,300 is the sum of the other four.
  store_.add_return_line("r1", "rl5", "no-such-line", 1, 100);

  std::optional<FiscalDocument> doc = build(return_pick("r1"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->doc_no, "RET-1");
  EXPECT_EQ(doc->kind, DocKind::Return);
  EXPECT_EQ(doc->created_at, 5000);
  EXPECT_EQ(doc->total, 1300);
  EXPECT_EQ(doc->discount, 0);
  // A return names the sale it reverses; a sale's own document leaves this unset.
  EXPECT_EQ(doc->original_doc_id, std::optional<std::string>("s1"));
  EXPECT_EQ(doc->payment, PaymentMode::Card);
  // Q = 3, T = 100: q = 1 gives 33, q = 2 gives 67; Q = 2, T = 101, q = 1 gives 51; T = 0 gives 0
  // (a soft-deleted sold line still counts, a missing one does not).
  ASSERT_EQ(doc->lines.size(), 4u);
  const std::int64_t tax[] = {33, 67, 51, 0};
  const std::int64_t total[] = {300, 600, 200, 200};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(doc->lines[i].tax, tax[i]);
    EXPECT_EQ(doc->lines[i].total, total[i]);
    // For the first line, 300 - 33 = 267.
    EXPECT_EQ(doc->lines[i].value_excl_tax, total[i] - tax[i]);
    EXPECT_EQ(doc->lines[i].discount, 0);
  }
  EXPECT_EQ(doc->lines[0].qty_base, 1);
  EXPECT_EQ(doc->lines[2].product_key, "brufen|400mg") << "an empty master id is none";
  // 33 + 67 + 51 + 0 = 151, where the sale's own tax is 201.
  EXPECT_EQ(doc->tax, 151) << "the lines' shares, not a share of the sale's tax";

  // The sale deleted after the return: the return still goes.
  store_.exec("UPDATE sales SET deleted_at = 6000 WHERE id = 's1'");
  // A soft-deleted sale gives no sale document, but its row can still be read for the return,
  // which needs the sold lines' tax and products.
  EXPECT_TRUE(build(return_pick("r1")));
}

// Being unable to build is a good result that holds nothing, not an error. The cases differ only
// in the reason given.
TEST_F(FiscalDocumentTest, ADocumentThatCannotBeBuiltIsNone) {
  store_.add_sale(FiscalSale{.id = "big", .invoice_no = "INV-BIG", .total = 100'000});
  // One transaction around the thousand inserts, so that each is not committed on its own.
  store_.exec("BEGIN");
  for (int i = 0; i < 1000; ++i) {
    char id[16];
    // Zero padding keeps the text order of the ids the same as their number order. "big-0999" is
    // eight characters, which fits the buffer with its terminator.
    std::snprintf(id, sizeof id, "big-%04d", i);
    store_.add_sale_line("big", {.id = id, .product_id = "p-panadol"});
  }
  store_.exec("COMMIT");
  std::optional<FiscalDocument> thousand = build(sale_pick("big"));
  ASSERT_TRUE(thousand);
  // A thousand lines is the most that is still built. The line added just below makes 1,001, so
  // the same sale is in the table of refusals.
  EXPECT_EQ(thousand->lines.size(), 1000u);
  EXPECT_EQ(thousand->lines.back().product_name, "Panadol");
  store_.add_sale_line("big", {.id = "big-1000", .product_id = "p-panadol"});

  store_.add_sale(FiscalSale{.id = "gone-lines", .invoice_no = "INV-2", .total = 100});
  store_.add_sale_line("gone-lines", {.id = "gl", .product_id = "p-panadol", .deleted = true});
  store_.add_sale(FiscalSale{.id = "deleted", .invoice_no = "INV-3", .total = 100});
  store_.add_sale_line("deleted", {.id = "dl", .product_id = "p-panadol"});
  // The sale keeps its live line, so only the deleted header can be the reason it is refused.
  store_.exec("UPDATE sales SET deleted_at = 5 WHERE id = 'deleted'");
  // Its sale never existed, unlike the return in the test above, whose sale was only soft-deleted
  // after the fact.
  store_.add_return(FiscalReturn{.id = "orphan", .return_no = "RET-9", .sale_id = "no-such-sale", .amount = 100});
  store_.add_return_line("orphan", "ol", "gl", 1, 100);

  // Taken after the last change made by the test itself, so a difference at the end could only
  // come from the builds in the loop.
  const nlohmann::json before = store_.snapshot();
  // Each with the words the send pick logs for it.
  const std::pair<SubmissionPick, std::string_view> none[] = {
      {sale_pick("big"), "it has more than 1,000 lines"},
      {sale_pick("gone-lines"), "it has no line whose product is there"},
      {sale_pick("deleted"), "the sale is not there"},
      {sale_pick("no-such-sale"), "the sale is not there"},
      {return_pick("orphan"), "the return or its sale is not there"},
      {{"transfer:big", "transfer", "big", std::nullopt}, "its document type is unknown"}};
  for (const auto& [pick, why] : none) {
    // Both entry points are asked about the same pick: the plain one must give none, and the other
    // must give none together with the reason.
    EXPECT_FALSE(build(pick)) << pick.id;
    auto built = build_fiscal_document_or_why(store_.conn(), testing::kStoreId, pick);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_FALSE(built.value().document) << pick.id;
    EXPECT_EQ(built.value().missing, why) << pick.id;
  }
  EXPECT_EQ(store_.snapshot(), before) << "building writes nothing";
}

TEST_F(FiscalDocumentTest, AValueOfTheWrongTypeIsAnError) {
  paid_sale("s1");
  // Puts text in an amount column of the line that paid_sale made. The build must then fail, and
  // not report a tax of 0 or pass the sale off as one that cannot be built.
  store_.exec("UPDATE sale_lines SET tax = 'abc' WHERE id = 's1-l'");
  // Called directly because build() would mark the expected error as a test failure.
  auto built = build_fiscal_document(store_.conn(), testing::kStoreId, sale_pick("s1"));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().code, "DB_ERROR");
}

TEST_F(FiscalDocumentTest, GenericsAreTheLiveNamesOrNone) {
  store_.add_product(FiscalProduct{.id = "p-two", .name = "Co-codamol", .generics = {"Codeine", "Paracetamol", "Old"}});
  // Matches the generic ids that end in "-Old", so only that link is soft-deleted and two live
  // names remain on the product.
  store_.exec("UPDATE product_generics SET deleted_at = 5 WHERE generic_id LIKE '%-Old'");
  // A name with bytes that are not UTF-8 (a store restored from elsewhere) spoils the list the
  // database builds: it is read as none rather than failing the document.
  store_.add_product(FiscalProduct{.id = "p-broken", .name = "Broken", .generics = {"Ibu\xff"}});
  paid_sale("s1");
  // The ids s1-l, s1-m and s1-n set the reading order, so lines[1] is the product with two names
  // and lines[2] the broken one.
  store_.add_sale_line("s1", {.id = "s1-m", .product_id = "p-two"});
  store_.add_sale_line("s1", {.id = "s1-n", .product_id = "p-broken"});
  std::optional<FiscalDocument> doc = build(sale_pick("s1"));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->lines.size(), 3u);
  std::vector<std::string> generics = doc->lines[1].generics;
  // Sorted first because the order of the names is not part of what is checked.
  std::sort(generics.begin(), generics.end());
  EXPECT_EQ(generics, (std::vector<std::string>{"Codeine", "Paracetamol"}));
  EXPECT_TRUE(doc->lines[2].generics.empty());
}

// One live payment takes the mode of its account's type, two or more are Mixed even when they are
// alike, and none at all is Credit. Deleted payments are not counted.
TEST_F(FiscalDocumentTest, EveryWayOfPayingHasItsMode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<std::string>, bool>> payments;  // account, deleted
    PaymentMode mode;
  };
  // Held as optionals so that an account and "no account" can stand in the same table column.
  const std::optional<std::string> cash = testing::kCashAccount, card = testing::kCardAccount,
                                   bank = testing::kBankAccount, wallet = testing::kWalletAccount;
  const Case sales[] = {
      {"cash", {{cash, false}}, PaymentMode::Cash},
      {"card", {{card, false}}, PaymentMode::Card},
      {"bank transfer", {{bank, false}}, PaymentMode::Card},
      {"wallet", {{wallet, false}}, PaymentMode::Card},
      {"customer credit: a payment without an account", {{std::nullopt, false}}, PaymentMode::Credit},
      {"an account that is gone", {{std::string("acc-gone"), false}}, PaymentMode::Credit},
      {"no payment at all", {}, PaymentMode::Credit},
      {"cash and card", {{cash, false}, {card, false}}, PaymentMode::Mixed},
      {"cash twice", {{cash, false}, {cash, false}}, PaymentMode::Mixed},
      {"cash, and a card payment deleted", {{cash, false}, {card, true}}, PaymentMode::Cash},
  };
  // Shared by both loops, so no id repeats: the sales are s1 to s10 and the returns r11 to r13.
  int n = 0;
  for (const Case& c : sales) {
    SCOPED_TRACE(c.name);
    const std::string id = "s" + std::to_string(++n);
    paid_sale(id);
    for (const auto& [account, deleted] : c.payments) store_.add_payment(id, account, deleted);
    std::optional<FiscalDocument> doc = build(sale_pick(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->payment, c.mode);
  }

  const std::pair<std::optional<std::string>, PaymentMode> refunds[] = {
      {cash, PaymentMode::Cash}, {wallet, PaymentMode::Card}, {std::nullopt, PaymentMode::Credit}};
  for (const auto& [account, mode] : refunds) {
    SCOPED_TRACE(account.value_or("no refund account"));
    const std::string id = "r" + std::to_string(++n);
    // All three returns point at s1, the cash sale from the first table. The wallet refund still
    // reads as Card, so the mode follows the refund account and not how the sale was paid.
    store_.add_return(FiscalReturn{.id = id, .return_no = "RET-" + id, .sale_id = "s1", .amount = 100,
                                   .refund_account_id = account});
    store_.add_return_line(id, id + "-l", "s1-l", 1, 100);
    std::optional<FiscalDocument> doc = build(return_pick(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->payment, mode);
  }
  // A return that does not exist is not an error here; it reads as Credit, like one without a
  // refund account.
  auto gone = refund_payment_type(store_.conn(), testing::kStoreId, "no-such-return");
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone.value(), PaymentMode::Credit);
  // Types are compared exactly.
  EXPECT_EQ(payment_mode_for_types({std::string("Cash")}), PaymentMode::Credit);
  // The count is looked at before the types: two unknown types are Mixed, while a single unknown
  // one, such as "Cash" with a capital above, is Credit.
  EXPECT_EQ(payment_mode_for_types({std::nullopt, std::nullopt}), PaymentMode::Mixed);
}

TEST_F(FiscalDocumentTest, OnlyAStoreWithAnAuthorityReports) {
  const std::pair<const char*, bool> table[] = {
      {"UPDATE store SET fiscal_authority = 'fbr'", true},
      {"UPDATE store SET fiscal_authority = ''", false},
      {"UPDATE store SET fiscal_authority = NULL", false},
  };
  // The updates have no WHERE and each overwrites the last, so the cases do not depend on one
  // another. An empty authority counts the same as NULL.
  for (const auto& [sql, reports] : table) {
    store_.exec(sql);
    auto r = fiscal_store_settings(store_.conn(), testing::kStoreId);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), reports) << sql;
  }
  // Asking about this other id gives a good result that holds false, so a caller needs no separate
  // error case for it.
  auto no_row = fiscal_store_settings(store_.conn(), "store-2");
  ASSERT_TRUE(no_row.ok());
  EXPECT_FALSE(no_row.value());
}

}  // namespace
}  // namespace qiv
