// fiscal-token.json and fiscal-status.json for the fiscal tests, and test rows (submissions
// answered in the sandbox) on a FiscalStore. Test support only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/core/db_state.h"
#include "libs/core/tests/support/fiscal_store.h"

namespace qiv::testing {

// Seals `inner_json` as it stands into fiscal-token.json with `sealer`; false when it cannot.
bool write_fiscal_token_file(const DbState& state, const MachineSealer& sealer, std::string inner_json);

// Writes `text` as fiscal-status.json (the data folder made when missing).
void write_fiscal_status_text(const DbState& state, std::string_view text);

// The whole file, or none when it cannot be read.
std::optional<std::string> file_text(const std::filesystem::path& file);

// A sale `sale_id` whose submission was answered in the sandbox: `status` ("accepted" with
// number "T-{sale_id}" and a QR, or "rejected" with an error), its mirror set alike.
void add_test_sale(FiscalStore& store, const std::string& sale_id, std::string_view status);

}  // namespace qiv::testing
