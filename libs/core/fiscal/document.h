// One sale or one return as it is reported to the tax authority: read from the store for a
// submission row, then handed to the gateway. The document owns its texts and lines; it is
// built for one pick and dropped once that pick's outcomes are recorded.
//
// Building only reads, on the connection the caller holds under the database mutex (the
// fiscal worker's send and lookup picks). A failing statement is its store-database error and
// fails the caller's whole pick; a document that cannot be built (gone, no live lines, more
// than 1,000 lines, an unknown kind) is no document, and its row is left for a later pick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"

namespace qiv {

enum class DocKind { Sale, Return };

// How a sale was paid, or a return refunded, as the authority groups it.
enum class PaymentMode { Cash, Card, Mixed, Credit };

struct FiscalLine {
  std::string product_name;
  std::string strength;
  std::vector<std::string> generics;  // the product's salts; may be empty
  std::string product_key;            // the master id, else lower(name "|" strength)
  std::string pct_code;
  std::optional<std::string> kind;    // the catalogue kind of the master item
  std::int64_t qty_base = 0;
  std::int64_t value_excl_tax = 0;    // paisa: total - tax
  std::int64_t tax = 0;               // paisa
  std::int64_t tax_bps = 0;
  std::int64_t discount = 0;          // paisa, never negative
  std::int64_t total = 0;             // paisa
};

struct FiscalDocument {
  std::string doc_id;
  std::string doc_no;
  DocKind kind = DocKind::Sale;
  std::int64_t created_at = 0;  // epoch ms
  std::int64_t total = 0;       // paisa
  std::int64_t tax = 0;         // paisa
  std::int64_t discount = 0;    // paisa, never negative; 0 for a return
  PaymentMode payment = PaymentMode::Credit;
  std::optional<std::string> original_doc_id;  // a return's sale
  std::vector<FiscalLine> lines;               // 1 to 1,000, in the lines query's order
};

inline constexpr std::size_t kFiscalDocumentMaxLines = 1000;

// Whether the store reports to a tax authority: its row has a fiscal_authority that is neither
// NULL nor empty. A store without a row does not report.
Result<bool, AppError> fiscal_store_settings(StoreConnection& conn, std::string_view store_id);

// The document of one selected submission row (its POS id is not used here).
Result<std::optional<FiscalDocument>, AppError> build_fiscal_document(StoreConnection& conn, std::string_view store_id,
                                                                      const SubmissionPick& pick);

// The same, saying why there is no document: the words go into the log of the send pick.
struct BuiltDocument {
  std::optional<FiscalDocument> document;
  std::string_view missing;  // empty when there is a document
};
Result<BuiltDocument, AppError> build_fiscal_document_or_why(StoreConnection& conn, std::string_view store_id,
                                                             const SubmissionPick& pick);

// The sale path's three statements (header, lines, payments), bound with ?1 the sale id and ?2
// the store id: the benchmark steps them raw as the floor of a build.
struct FiscalSaleStatements {
  std::string_view header;
  std::string_view lines;
  std::string_view payments;
};
FiscalSaleStatements fiscal_sale_statements();

// How a return was refunded: its refund account's type; Credit when the return is gone.
Result<PaymentMode, AppError> refund_payment_type(StoreConnection& conn, std::string_view store_id,
                                                  std::string_view return_id);

// One payment: "cash" is Cash; "card", "bank" and "wallet" are Card; no account or any other
// type is Credit. Two or more payments are Mixed, none is Credit. Exact, case-sensitive.
PaymentMode payment_mode_for_types(const std::vector<std::optional<std::string>>& types);

}  // namespace qiv
