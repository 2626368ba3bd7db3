// Build tool: turns the sample catalogue source (catalog/catalog_items.csv and
// catalog/catalog_version.txt) into the unencrypted SQLite file that the program embeds, and
// writes the C++ source that carries its bytes.
//   qiv_build_catalog <catalog_items.csv> <catalog_version.txt> <out.cpp>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tools/source_literal.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 16> kColumns = {
    "id",       "brand_name", "strength",  "dosage_form", "manufacturer", "generic_name",
    "pack_size", "pack_unit", "barcode",   "kind",        "base_unit",    "box_unit",
    "box_size", "net_quantity", "rx_required", "controlled"};

const std::set<std::string> kKinds = {"medicine", "medical", "personal_care", "supplement", "baby", "herbal"};

constexpr const char* kSchema =
    "CREATE TABLE catalog_items (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  brand_name TEXT NOT NULL,\n"
    "  strength TEXT DEFAULT '',\n"
    "  dosage_form TEXT DEFAULT '',\n"
    "  manufacturer TEXT DEFAULT '',\n"
    "  generic_name TEXT DEFAULT '',\n"
    "  pack_size INTEGER NOT NULL DEFAULT 1,\n"
    "  pack_unit TEXT DEFAULT '',\n"
    "  barcode TEXT DEFAULT '',\n"
    "  kind TEXT NOT NULL DEFAULT 'medicine',\n"
    "  base_unit TEXT DEFAULT '',\n"
    "  box_unit TEXT DEFAULT '',\n"
    "  box_size INTEGER NOT NULL DEFAULT 0,\n"
    "  net_quantity TEXT DEFAULT '',\n"
    "  rx_required INTEGER NOT NULL DEFAULT 0,\n"
    "  controlled INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX catalog_items_barcode_idx ON catalog_items(barcode) WHERE barcode <> '';\n"
    "CREATE VIRTUAL TABLE catalog_items_fts USING fts5(\n"
    "  brand_name, generic_name, manufacturer, strength, dosage_form, net_quantity,\n"
    "  content='catalog_items', content_rowid='rowid'\n"
    ");\n"
    "CREATE TABLE catalog_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "qiv_build_catalog: error: " << message << "\n";
  std::exit(1);
}

// RFC 4180 records: comma-separated fields, double-quoted fields may hold commas, newlines
// and doubled quotes. Answers each record with the line it starts on.
std::vector<std::pair<std::size_t, std::vector<std::string>>> parse_csv(const std::string& text) {
  std::vector<std::pair<std::size_t, std::vector<std::string>>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, any = false;
  std::size_t line = 1, record_line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = any = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !field.empty()) {
        fields.push_back(std::move(field));
        records.emplace_back(record_line, std::move(fields));
      }
      fields.clear();
      field.clear();
      any = false;
      record_line = ++line;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) fail("catalog_items.csv: unterminated quoted field");
  if (any || !field.empty()) {
    fields.push_back(std::move(field));
    records.emplace_back(record_line, std::move(fields));
  }
  return records;
}

bool is_integer(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_item_id(const std::string& s) {
  if (s.size() != 24 || s.rfind("cat_", 0) != 0) return false;
  for (char c : s.substr(4)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void check_row(std::size_t line, const std::vector<std::string>& f) {
  auto at = [&](const std::string& what) { fail("catalog_items.csv line " + std::to_string(line) + ": " + what); };
  if (f.size() != kColumns.size()) at("expected " + std::to_string(kColumns.size()) + " fields, found " + std::to_string(f.size()));
  if (!is_item_id(f[0])) at("id must be \"cat_\" and 20 lowercase hex digits");
  if (f[1].empty()) at("brand_name is empty");
  if (!is_integer(f[6]) || f[6] == "0") at("pack_size must be a whole number of at least 1");
  if (!kKinds.count(f[9])) at("unknown kind \"" + f[9] + "\"");
  if (!is_integer(f[12])) at("box_size must be a whole number");
  if (f[14] != "0" && f[14] != "1") at("rx_required must be 0 or 1");
  if (f[15] != "0" && f[15] != "1") at("controlled must be 0 or 1");
}

class Db {
 public:
  explicit Db(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      fail("cannot create " + path.string());
    }
  }
  ~Db() { sqlite3_close_v2(db_); }
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "";
      sqlite3_free(message);
      fail(std::string("catalogue database: ") + text);
    }
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

void insert_rows(Db& db, const std::vector<std::pair<std::size_t, std::vector<std::string>>>& records) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "INSERT INTO catalog_items (id, brand_name, strength, dosage_form, manufacturer, generic_name, "
      "pack_size, pack_unit, barcode, kind, base_unit, box_unit, box_size, net_quantity, rx_required, "
      "controlled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
  if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db.get()));
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& [line, f] = records[r];
    for (std::size_t c = 0; c < f.size(); ++c) {
      int index = static_cast<int>(c + 1);
      if (c == 6 || c == 12 || c == 14 || c == 15) {
        sqlite3_bind_int64(stmt, index, std::stoll(f[c]));
      } else {
        sqlite3_bind_text(stmt, index, f[c].c_str(), static_cast<int>(f[c].size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      fail("catalog_items.csv line " + std::to_string(line) + ": " + sqlite3_errmsg(db.get()));
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: qiv_build_catalog <catalog_items.csv> <catalog_version.txt> <out.cpp>");
  std::string csv, version;
  if (!qiv::tools::read_file(argv[1], csv)) fail(std::string("cannot read ") + argv[1]);
  if (!qiv::tools::read_file(argv[2], version)) fail(std::string("cannot read ") + argv[2]);
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r' || version.back() == ' ')) {
    version.pop_back();
  }
  if (version.empty()) fail("catalog_version.txt is empty");

  auto records = parse_csv(csv);
  if (records.empty()) fail("catalog_items.csv is empty");
  const auto& header = records[0].second;
  if (header.size() != kColumns.size()) fail("catalog_items.csv: the header must list the 16 columns in order");
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (header[i] != kColumns[i]) fail(std::string("catalog_items.csv: header column ") + std::to_string(i + 1) + " must be " + kColumns[i]);
  }
  for (std::size_t r = 1; r < records.size(); ++r) check_row(records[r].first, records[r].second);
  const std::size_t count = records.size() - 1;

  fs::path out = argv[3];
  fs::path db_path = out;
  db_path += ".catalog.db";
  fs::remove(db_path);
  fs::path journal = db_path;
  journal += "-journal";
  fs::remove(journal);
  {
    Db db(db_path);
    // A plain file with the rollback journal: it is attached read-only, never written.
    db.exec("PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;");
    db.exec("BEGIN");
    db.exec(kSchema);
    insert_rows(db, records);
    db.exec("INSERT INTO catalog_items_fts(catalog_items_fts) VALUES('rebuild');");
    db.exec("INSERT INTO catalog_items_fts(catalog_items_fts) VALUES('optimize');");
    std::string meta = "INSERT INTO catalog_meta (key, value) VALUES ('catalog_version', '" + version +
                       "'), ('format', '2'), ('item_count', '" + std::to_string(count) + "');";
    if (version.find('\'') != std::string::npos) fail("catalog_version.txt must not hold a quote");
    db.exec(meta.c_str());
    db.exec("COMMIT");
    db.exec("INSERT INTO catalog_items_fts(catalog_items_fts) VALUES('integrity-check');");
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &check, nullptr);
    bool ok = check != nullptr && sqlite3_step(check) == SQLITE_ROW &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    if (!ok) fail("catalogue database: integrity check failed");
  }
  std::string image;
  if (!qiv::tools::read_file(db_path, image)) fail("cannot read " + db_path.string());
  fs::remove(db_path);

  std::string source =
      "// Generated by qiv_build_catalog from catalog/; do not edit.\n"
      "#include <cstddef>\n\n"
      "namespace qiv::detail {\n\n"
      "extern const unsigned char kCatalogImage[];\n"
      "extern const std::size_t kCatalogImageSize;\n\n"
      "const unsigned char kCatalogImage[] =\n    " +
      qiv::tools::cpp_string_literal(image) + ";\n" + "const std::size_t kCatalogImageSize = " +
      std::to_string(image.size()) + ";\n\n}  // namespace qiv::detail\n";
  if (!qiv::tools::write_if_changed(out, source)) fail("cannot write " + out.string());
  return 0;
}
