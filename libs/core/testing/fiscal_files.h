// fiscal-token.json and fiscal-status.json for the fiscal tests, and test rows (submissions
// answered in the sandbox) on a FiscalStore. Test support only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "libs/core/common/data_dir.h"
#include "libs/core/store/db_state.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv::testing {

// Seals `inner_json` as it stands into fiscal-token.json with `sealer`; false when it cannot.
bool write_fiscal_token_file(const DbState& state, const MachineSealer& sealer, std::string inner_json);

// Writes `text` as fiscal-status.json (the data folder made when missing).
void write_fiscal_status_text(const DbState& state, std::string_view text);

// The whole file, or none when it cannot be read.
std::optional<std::string> file_text(const std::filesystem::path& file);

// A reporting store with its data folder made, for the tests of the fiscal files.
class FiscalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override;

  DbState& state() { return store_.state(); }
  // The test's temporary folder, which holds the data folder.
  std::filesystem::path root() { return state().data_dir.parent_path(); }
  std::filesystem::path token_file() { return fiscal_token_path(state().data_dir); }
  std::filesystem::path status_file() { return fiscal_status_path(state().data_dir); }

  FiscalStore store_;
};

// A sale `sale_id` whose submission was answered in the sandbox: `status` ("accepted" with
// number "T-{sale_id}" and a QR, or "rejected" with an error), its mirror set alike.
void add_test_sale(FiscalStore& store, const std::string& sale_id, std::string_view status);

}  // namespace qiv::testing
