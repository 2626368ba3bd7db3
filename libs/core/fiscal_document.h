// One sale or one return as it is reported to the tax authority: read from the store for a
// submission row, then handed to the gateway. The document owns its texts and lines; it is
// built for one pick and dropped once that pick's outcomes are recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace qiv
