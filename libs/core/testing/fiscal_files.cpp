/*
 * Puts the fiscal files and answered submissions in place directly, so a test can start from a
 * given state without a real exchange. The token goes through the sealing writer while the status
 * is plain text, and both writers make the data folder first. add_test_sale() inserts a sale
 * through the store, then updates the submission and the sale's own status to agree.
 */
#include "libs/core/testing/fiscal_files.h"

#include <fstream>
#include <sstream>

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/sealed_file.h"

namespace qiv::testing {

bool write_fiscal_token_file(const DbState& state, const MachineSealer& sealer, std::string inner_json) {
  std::filesystem::create_directories(state.data_dir);
  return write_sealed_file(sealer, fiscal_token_path(state.data_dir), SecretString(std::move(inner_json))).ok();
}

void write_fiscal_status_text(const DbState& state, std::string_view text) {
  // An ofstream does not make missing folders, and its failure would go unnoticed here.
  std::filesystem::create_directories(state.data_dir);
  std::ofstream(fiscal_status_path(state.data_dir), std::ios::binary | std::ios::trunc) << text;
}

std::optional<std::string> file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Tells a file that cannot be opened (none) from an empty one (""), which read_file in
  // file_bytes.h does not.
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FiscalFilesTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(store_.open());
  std::filesystem::create_directories(state().data_dir);
}

void add_test_sale(FiscalStore& store, const std::string& sale_id, std::string_view status) {
  store.add_sale(FiscalSale{.id = sale_id, .invoice_no = "INV-" + sale_id, .total = 100});
  // The submission row must already exist under this id, since an UPDATE that matches no row is
  // not an SQL error.
  const std::string id = "sale:" + sale_id;
  if (status == "accepted") {
    store.run("UPDATE fiscal_submissions SET status = 'accepted', test_mode = 1, fiscal_invoice_no = ?2, "
              "qr_payload = 'qr', answered_at = 5 WHERE id = ?1",
              {id, "T-" + sale_id});
    store.run("UPDATE sales SET fbr_status = 'accepted', fbr_invoice_no = ?2 WHERE id = ?1", {sale_id, "T-" + sale_id});
  } else {
    // Any status but "accepted" lands here and is stored as given, with the same error.
    store.run("UPDATE fiscal_submissions SET status = ?2, test_mode = 1, last_error_code = 'E1', "
              "last_error_message = 'refused', answered_at = 5 WHERE id = ?1",
              {id, std::string(status)});
    store.run("UPDATE sales SET fbr_status = ?2 WHERE id = ?1", {sale_id, std::string(status)});
  }
}

}  // namespace qiv::testing
