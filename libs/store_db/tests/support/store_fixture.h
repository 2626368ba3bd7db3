// Shared pieces of the store database tests: a temporary folder, two raw key literals, and
// short ways to open a keyed database, run SQL on it and read rows back as JSON.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/store_db/connection.h"

namespace qiv::testing {

// A fresh folder under /tmp, removed with everything in it when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline const std::string kKeyA = "x'" + std::string(64, 'a') + "'";
inline const std::string kKeyB = "x'" + std::string(32, '0') + std::string(32, 'F') + "'";

// open_keyed_database that must succeed (the test fails otherwise and answers null).
std::unique_ptr<StoreConnection> open_store(const std::filesystem::path& path,
                                            const std::string& key = kKeyA);

// Runs a batch that must succeed.
void exec_ok(StoreConnection& conn, std::string_view sql);

// Every row of a query that must succeed, as an array of arrays.
nlohmann::json rows(StoreConnection& conn, std::string_view sql,
                    const nlohmann::json& params = nlohmann::json::array());

// One value of a one-row query that must succeed.
nlohmann::json scalar(StoreConnection& conn, std::string_view sql);

// The schema (sqlite_master, ordered) and every row of every table, as one JSON value: two
// dumps compare equal exactly when nothing was changed.
nlohmann::json dump_database(StoreConnection& conn);

std::string read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qiv::testing
