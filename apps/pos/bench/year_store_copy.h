// A private copy of the year-long store the page benchmarks make (its data folder and machine
// key), opened as the program opens a data folder, for native benchmarks that change what they
// measure on. The copy goes when the object does.
#pragma once

#include <sqlite3.h>

#include <filesystem>

#include "libs/core/store/db_state.h"

namespace qiv::bench {

class YearStoreCopy {
 public:
  // Copies `<year>/sandbox/data` and its machine key into a fresh temporary folder named after
  // `prefix` and opens it; any failure prints the reason and ends the process.
  YearStoreCopy(const std::filesystem::path& year, const char* prefix);
  ~YearStoreCopy();
  YearStoreCopy(const YearStoreCopy&) = delete;
  YearStoreCopy& operator=(const YearStoreCopy&) = delete;

  DbState& state() { return state_; }
  sqlite3* raw() const;

 private:
  std::filesystem::path root_;
  DbState state_;
};

// Whether the page benchmarks made the year-long store in `year`.
bool year_store_made(const std::filesystem::path& year);

}  // namespace qiv::bench
