/*
 * Builds the document of one sale or return from three kinds of read on the caller's connection:
 * header, lines and payment. build_fiscal_document_or_why picks the builder by document type, and
 * each builder stops at the first header or lines read that gives it nothing to use. Two outcomes
 * are kept apart throughout: a failing statement is an error, while a document that cannot be made
 * is a successful result with a reason in place of the document. Both lines statements share their
 * leading columns and end in four integers whose meaning depends on the kind, so one reader serves
 * both and each builder names the four itself.
 */
#include "libs/core/fiscal/document.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr std::string_view kStoreSql = "SELECT fiscal_authority FROM store WHERE store_id = ?1";

// Columns are read by position in build_sale, so their order here and there must change together.
// A soft-deleted sale gives no row and so no document.
constexpr std::string_view kSaleHeaderSql =
    "SELECT invoice_no, discount, tax, total, created_at FROM sales WHERE id = ?1 AND store_id = ?2 AND deleted_at IS NULL";

// The sale's soft deletion is not tested: a return of a deleted sale was still made and paid out.
constexpr std::string_view kReturnHeaderSql =
    "SELECT r.return_no, r.amount, r.created_at, s.id "
    "FROM sale_returns r JOIN sales s ON s.id = r.sale_id AND s.store_id = r.store_id "
    "WHERE r.id = ?1 AND r.store_id = ?2 AND r.deleted_at IS NULL";

// Columns 0-6 of both lines statements, over the product p.
#define QIV_FISCAL_LINE_COLUMNS                                                                     \
  "SELECT p.name, p.strength, p.pct_code, COALESCE(sl.tax_bps, p.tax_bps), "                        \
  "COALESCE((SELECT json_group_array(g.name) FROM product_generics pg "                             \
  "JOIN generics g ON g.id = pg.generic_id AND g.store_id = pg.store_id "                           \
  "WHERE pg.product_id = p.id AND pg.store_id = p.store_id "                                        \
  "AND pg.deleted_at IS NULL AND g.deleted_at IS NULL), '[]'), "                                    \
  "(SELECT c.kind FROM catalog.catalog_items c WHERE c.id = p.master_id), "                         \
  "COALESCE(NULLIF(p.master_id, ''), lower(p.name || '|' || p.strength)), "

// One row past the bound is enough to know a document is too long.
constexpr std::string_view kSaleLinesSql =
    QIV_FISCAL_LINE_COLUMNS
    "sl.qty_base, sl.line_total, sl.tax, sl.discount "
    "FROM sale_lines sl JOIN products p ON p.id = sl.product_id AND p.store_id = sl.store_id "
    "WHERE sl.sale_id = ?1 AND sl.store_id = ?2 AND sl.deleted_at IS NULL "
    "ORDER BY sl.line_group, sl.id LIMIT 1001";

// A return line reads its quantity and amount, and the sold line's tax and quantity for its
// share of that tax. A sold line that was soft-deleted still counts.
constexpr std::string_view kReturnLinesSql =
    QIV_FISCAL_LINE_COLUMNS
    "rl.qty_base, rl.amount, sl.tax, sl.qty_base "
    "FROM sale_return_lines rl JOIN sale_lines sl ON sl.id = rl.sale_line_id AND sl.store_id = rl.store_id "
    "JOIN products p ON p.id = sl.product_id AND p.store_id = sl.store_id "
    "WHERE rl.sale_return_id = ?1 AND rl.store_id = ?2 AND rl.deleted_at IS NULL "
    "ORDER BY rl.id LIMIT 1001";

#undef QIV_FISCAL_LINE_COLUMNS

// The LEFT JOIN keeps a payment whose account is not set or not found, as a row with a NULL type.
// With an inner join, a cash payment beside one without an account would read as Cash instead of
// Mixed.
constexpr std::string_view kSalePaymentsSql =
    "SELECT a.type FROM sale_payments sp "
    "LEFT JOIN payment_accounts a ON a.id = sp.payment_account_id AND a.store_id = sp.store_id "
    "WHERE sp.sale_id = ?1 AND sp.store_id = ?2 AND sp.deleted_at IS NULL";

// One row with a NULL type means the return has no known refund account; no row at all means the
// return itself is gone.
constexpr std::string_view kRefundAccountSql =
    "SELECT a.type FROM sale_returns r "
    "LEFT JOIN payment_accounts a ON a.id = r.refund_account_id AND a.store_id = r.store_id "
    "WHERE r.id = ?1 AND r.store_id = ?2 AND r.deleted_at IS NULL";

// The LIMIT 1001 in both statements has to move with the bound. With the bound at 2,000 and the
// limit unchanged, a longer document would be cut at 1,001 lines and pass as whole.
static_assert(kFiscalDocumentMaxLines == 1000, "the lines statements read one row past the bound");

// A line as read, before its amounts are worked out: the kind's four integers in statement order.
struct LineRow {
  FiscalLine line;
  // For a sale: quantity, line total, tax, discount. For a return: returned quantity, amount, then
  // the sold line's tax and quantity.
  std::array<std::int64_t, 4> numbers{};
};

// Puts a column into target, or returns its error from the enclosing function, so it fits only in
// functions whose Result can take that error. The do/while makes it a single statement, which the
// loop without braces in read_line_row depends on.
#define QIV_TRY_COLUMN(target, read)              \
  do {                                            \
    auto qiv_column = (read);                     \
    if (!qiv_column.ok()) return err(std::move(qiv_column).error()); \
    target = std::move(qiv_column).value();       \
  } while (0)

// Anything but a JSON array of strings is no generics at all.
std::vector<std::string> parse_generics(const std::string& text) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
  // array and so ends as an empty list.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const auto& item : value) {
    // One item that is not a string empties the whole list: ["a", null] gives no names, not just
    // "a".
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

// Reads one row of either lines statement; the indexes follow the shared column list. The tax rate
// is the sold line's own, with the product's rate standing in where the line has none. The kind is
// optional because the product may have no match in the catalogue. Without a master id the key is
// built from the name and strength: "Salt A" and "500mg" give "salt a|500mg".
Result<LineRow, StoreDbError> read_line_row(const ServiceRow& r) {
  LineRow row;
  FiscalLine& line = row.line;
  std::string generics;
  QIV_TRY_COLUMN(line.product_name, r.text(0));
  QIV_TRY_COLUMN(line.strength, r.text(1));
  QIV_TRY_COLUMN(line.pct_code, r.text(2));
  QIV_TRY_COLUMN(line.tax_bps, r.integer(3));
  QIV_TRY_COLUMN(generics, r.text(4));
  QIV_TRY_COLUMN(line.kind, r.optional_text(5));
  QIV_TRY_COLUMN(line.product_key, r.text(6));
  for (int i = 0; i < 4; ++i) QIV_TRY_COLUMN(row.numbers[static_cast<std::size_t>(i)], r.integer(7 + i));
  line.generics = parse_generics(generics);
  return row;
}

// The returned share of the sold line's tax, rounded half up for the values a shop has. The
// product is taken in 128 bits: in 64 it could overflow, which C++ leaves undefined.
std::int64_t returned_tax(std::int64_t q, std::int64_t sold_tax, std::int64_t sold_qty) {
  // A sold quantity of zero or less has no share to work out, and this also keeps the division
  // below from dividing by zero. Example: 3 units sold with a tax of 100. One returned gives (100
  // + 1) / 3 = 33, two give (200 + 1) / 3 = 67; adding half the divisor first is what turns the
  // truncating division into rounding.
  if (sold_qty <= 0) return 0;
  const __int128 share = (static_cast<__int128>(q) * sold_tax + sold_qty / 2) / sold_qty;
  return static_cast<std::int64_t>(share);
}

using Params = std::array<ServiceParam, 2>;

// The reasons are string literals because BuiltDocument keeps only a view of them, which outlives
// the builder. A reason put together in a local string would leave that view dangling.
constexpr std::string_view kNoLines = "it has no line whose product is there";
constexpr std::string_view kTooManyLines = "it has more than 1,000 lines";

// The lines of the document; none when there are none or too many, `missing` then saying which.
Result<std::optional<std::vector<LineRow>>, AppError> read_lines(StoreConnection& conn, std::string_view sql,
                                                                 const Params& params, std::string_view& missing) {
  // The statements join products with an inner join, so a line whose product row is gone is not
  // returned. A document with only such lines ends up as the empty case below.
  auto rows = query_list<LineRow>(conn, sql, params, &read_line_row);
  if (!rows.ok()) return err(AppError::from(rows.error()));
  // 1,001 rows means "at least 1,001", since the statement stops there; exactly 1,000 is still
  // accepted. `missing` is set only here, so callers may use it only when the result is a success
  // without lines.
  if (rows.value().empty() || rows.value().size() > kFiscalDocumentMaxLines) {
    missing = rows.value().empty() ? kNoLines : kTooManyLines;
    return std::optional<std::vector<LineRow>>();
  }
  return std::optional<std::vector<LineRow>>(std::move(rows).value());
}

BuiltDocument none_because(std::string_view missing) { return BuiltDocument{std::nullopt, missing}; }

// Gives one entry per row and keeps the NULL types, because payment_mode_for_types goes by the
// number of payments as well as by their types.
Result<std::vector<std::optional<std::string>>, AppError> read_types(StoreConnection& conn, std::string_view sql,
                                                                     const Params& params) {
  auto types = query_list<std::optional<std::string>>(conn, sql, params,
                                                      [](const ServiceRow& r) { return r.optional_text(0); });
  if (!types.ok()) return err(AppError::from(types.error()));
  return std::move(types).value();
}

struct SaleHeader {
  std::string invoice_no;
  std::int64_t discount = 0, tax = 0, total = 0, created_at = 0;
};

struct ReturnHeader {
  std::string return_no;
  std::int64_t amount = 0, created_at = 0;
  std::string sale_id;
};

// Builds a sale. Its total, tax and discount are the stored header's figures and are not summed
// from the lines, so they are reported as stored even where the lines add up differently.
Result<BuiltDocument, AppError> build_sale(StoreConnection& conn, const Params& params, const std::string& doc_id) {
  auto header = query_one<SaleHeader>(conn, kSaleHeaderSql, params,
                                      [](const ServiceRow& r) -> Result<SaleHeader, StoreDbError> {
                                        SaleHeader h;
                                        QIV_TRY_COLUMN(h.invoice_no, r.text(0));
                                        QIV_TRY_COLUMN(h.discount, r.integer(1));
                                        QIV_TRY_COLUMN(h.tax, r.integer(2));
                                        QIV_TRY_COLUMN(h.total, r.integer(3));
                                        QIV_TRY_COLUMN(h.created_at, r.integer(4));
                                        return h;
                                      });
  if (!header.ok()) return err(AppError::from(header.error()));
  if (!header.value().found()) return none_because("the sale is not there");
  // A reference into header, which therefore has to stay alive and unchanged until the document is
  // filled.
  const SaleHeader& h = header.value().value();

  std::string_view missing;
  auto rows = read_lines(conn, kSaleLinesSql, params, missing);
  if (!rows.ok()) return err(std::move(rows).error());
  if (!rows.value()) return none_because(missing);

  FiscalDocument doc;
  doc.doc_id = doc_id;
  doc.doc_no = h.invoice_no;
  doc.kind = DocKind::Sale;
  doc.created_at = h.created_at;
  doc.total = h.total;
  doc.tax = h.tax;
  // A negative stored discount is reported as 0, here and on each line: -50 becomes 0.
  doc.discount = h.discount > 0 ? h.discount : 0;
  doc.lines.reserve(rows.value()->size());
  for (LineRow& row : *rows.value()) {
    // The names follow the column order of kSaleLinesSql. All four are plain integers, so a
    // swapped column would still compile and put one amount in the place of another.
    const auto [qty_base, line_total, tax, discount] = row.numbers;
    // Moves the texts out of the row, so only its numbers may be used after this.
    FiscalLine& line = doc.lines.emplace_back(std::move(row.line));
    line.qty_base = qty_base;
    line.total = line_total;
    line.tax = tax;
    // The line total includes the tax: a total of 1180 with a tax of 180 gives a value of 1000.
    line.value_excl_tax = line_total - tax;
    line.discount = discount > 0 ? discount : 0;
  }

  auto types = read_types(conn, kSalePaymentsSql, params);
  if (!types.ok()) return err(std::move(types).error());
  // A sale without payments does not stop the build; it is reported as Credit.
  doc.payment = payment_mode_for_types(types.value());
  return BuiltDocument{std::move(doc), {}};
}

// Builds a return. It takes store_id besides the bound params because refund_payment_type binds
// its own.
Result<BuiltDocument, AppError> build_return(StoreConnection& conn, const Params& params, std::string_view store_id,
                                             const std::string& doc_id) {
  auto header = query_one<ReturnHeader>(conn, kReturnHeaderSql, params,
                                        [](const ServiceRow& r) -> Result<ReturnHeader, StoreDbError> {
                                          ReturnHeader h;
                                          QIV_TRY_COLUMN(h.return_no, r.text(0));
                                          QIV_TRY_COLUMN(h.amount, r.integer(1));
                                          QIV_TRY_COLUMN(h.created_at, r.integer(2));
                                          QIV_TRY_COLUMN(h.sale_id, r.text(3));
                                          return h;
                                        });
  if (!header.ok()) return err(AppError::from(header.error()));
  if (!header.value().found()) return none_because("the return or its sale is not there");
  const ReturnHeader& h = header.value().value();

  std::string_view missing;
  auto rows = read_lines(conn, kReturnLinesSql, params, missing);
  if (!rows.ok()) return err(std::move(rows).error());
  if (!rows.value()) return none_because(missing);

  FiscalDocument doc;
  doc.doc_id = doc_id;
  doc.doc_no = h.return_no;
  doc.kind = DocKind::Return;
  doc.created_at = h.created_at;
  doc.total = h.amount;
  // The id comes from the joined sale row, so a return whose sale row is missing never gets this
  // far.
  doc.original_doc_id = h.sale_id;
  doc.lines.reserve(rows.value()->size());
  for (LineRow& row : *rows.value()) {
    // The last two are the sold line's figures, not the return's: they serve only to work out the
    // returned tax and must not be reported as they are.
    const auto [qty_base, amount, sold_tax, sold_qty] = row.numbers;
    FiscalLine& line = doc.lines.emplace_back(std::move(row.line));
    line.qty_base = qty_base;
    line.total = amount;
    line.tax = returned_tax(qty_base, sold_tax, sold_qty);
    line.value_excl_tax = amount - line.tax;
    // The return's header has no tax column, so the document's tax is the sum of the rounded line
    // shares: lines of 33 and 67 give 100. Summing the same rounded values keeps the document
    // equal to its lines.
    doc.tax += line.tax;
  }

  auto payment = refund_payment_type(conn, store_id, doc_id);
  if (!payment.ok()) return err(std::move(payment).error());
  doc.payment = payment.value();
  return BuiltDocument{std::move(doc), {}};
}

}  // namespace

Result<bool, AppError> fiscal_store_settings(StoreConnection& conn, std::string_view store_id) {
  std::array<ServiceParam, 1> params{ServiceParam(std::string(store_id))};
  auto authority = query_one<std::optional<std::string>>(conn, kStoreSql, params,
                                                         [](const ServiceRow& r) { return r.optional_text(0); });
  if (!authority.ok()) return err(AppError::from(authority.error()));
  // Three cases give a plain false: no store row, a NULL authority and an empty one. Only a
  // failing statement is an error.
  if (!authority.value().found()) return false;
  const std::optional<std::string>& text = authority.value().value();
  return text.has_value() && !text->empty();
}

Result<std::optional<FiscalDocument>, AppError> build_fiscal_document(StoreConnection& conn, std::string_view store_id,
                                                                      const SubmissionPick& pick) {
  // Runs the same build and drops the reason, so a caller sees an empty optional for each case in
  // which no document can be made.
  auto built = build_fiscal_document_or_why(conn, store_id, pick);
  if (!built.ok()) return err(std::move(built).error());
  return std::move(built.value().document);
}

Result<BuiltDocument, AppError> build_fiscal_document_or_why(StoreConnection& conn, std::string_view store_id,
                                                             const SubmissionPick& pick) {
  // The order is fixed by the SQL: ?1 is the document id and ?2 the store id in the header, lines
  // and payment statements alike.
  const Params params{ServiceParam(pick.doc_id), ServiceParam(std::string(store_id))};
  // The type is matched exactly. Any other text is answered as no document rather than an error,
  // so one odd row does not fail the caller's pick.
  if (pick.doc_type == "sale") return build_sale(conn, params, pick.doc_id);
  if (pick.doc_type == "sale_return") return build_return(conn, params, store_id, pick.doc_id);
  return none_because("its document type is unknown");
}

FiscalSaleStatements fiscal_sale_statements() { return {kSaleHeaderSql, kSaleLinesSql, kSalePaymentsSql}; }

Result<PaymentMode, AppError> refund_payment_type(StoreConnection& conn, std::string_view store_id,
                                                  std::string_view return_id) {
  // Binds the return id as ?1 and the store id as ?2, the reverse of this function's own argument
  // order.
  const Params params{ServiceParam(std::string(return_id)), ServiceParam(std::string(store_id))};
  auto type = query_one<std::optional<std::string>>(conn, kRefundAccountSql, params,
                                                    [](const ServiceRow& r) { return r.optional_text(0); });
  if (!type.ok()) return err(AppError::from(type.error()));
  if (!type.value().found()) return PaymentMode::Credit;
  // A return has one refund account, so the list holds one entry and the answer is never Mixed. A
  // NULL type goes in as an empty entry and comes out as Credit.
  return payment_mode_for_types({type.value().value()});
}

PaymentMode payment_mode_for_types(const std::vector<std::optional<std::string>>& types) {
  if (types.empty()) return PaymentMode::Credit;
  // The count is tested before any type, so two cash payments are Mixed as well, not Cash.
  if (types.size() > 1) return PaymentMode::Mixed;
  const std::optional<std::string>& type = types.front();
  // This has to come before the comparisons, which dereference the optional.
  if (!type) return PaymentMode::Credit;
  if (*type == "cash") return PaymentMode::Cash;
  if (*type == "card" || *type == "bank" || *type == "wallet") return PaymentMode::Card;
  return PaymentMode::Credit;
}

}  // namespace qiv
