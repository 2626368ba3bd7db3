/*
 * Clones a store folder into a new temporary directory and opens the clone, so that changes land
 * there and not in the source. The constructor copies the files, builds the state, sets the sealer
 * from the copied key and then opens the database; the destructor takes this down in the opposite
 * order.
 */
#include "apps/pos/bench/year_store_copy.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/connection.h"

namespace qiv::bench {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "year store copy: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

bool year_store_made(const std::filesystem::path& year) {
  return std::filesystem::exists(year / "sandbox" / "data");
}

YearStoreCopy::YearStoreCopy(const std::filesystem::path& year, const char* prefix) {
  const std::filesystem::path data = year / "sandbox" / "data";
  const std::filesystem::path key = year / "sandbox" / "state" / "machine.key";
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in tmpl itself, so tmpl names the real folder
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) fail("temporary folder");
  root_ = tmpl;
  std::error_code ec;
  std::filesystem::copy(data, root_ / "data", std::filesystem::copy_options::recursive, ec);
  // Skipped when the data copy failed, so ec still holds the first error for the message below.
  if (!ec) std::filesystem::copy_file(key, root_ / "machine.key", ec);
  if (ec) fail("copying the year-long store: " + ec.message());
  state_ = new_service_state(root_ / "data", {}, MachineId{});
  state_.vault.sealer = MachineSealer(root_ / "machine.key");
  if (auto opened = open_database(state_, std::nullopt); !opened.ok()) fail("open: " + opened.error().message);
  if (!state_.store_id) fail("the year-long store holds no store");
}

YearStoreCopy::~YearStoreCopy() {
  // Members outlive this body, so the connection is dropped by hand before its files are deleted.
  state_.connection.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

sqlite3* YearStoreCopy::raw() const { return state_.connection->handle(); }

}  // namespace qiv::bench
