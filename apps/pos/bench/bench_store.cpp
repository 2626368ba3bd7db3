/*
 * Builds the encrypted store that the benchmark measures and opens it over two connections. The
 * BenchStore constructor makes a temporary folder, opens and migrates the database, writes and
 * attaches the catalogue, and seeds the products through the store connection. Then it opens the
 * raw connection on the same file with the same key, compares the settings of the two, and hands
 * the store connection to the application state. Failures found on the way go through die, which
 * ends the process. The destructor closes both connections before it deletes the folder.
 */
#include "apps/pos/bench/bench_store.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "libs/core/store/db_state.h"
#include "libs/core/store/machine_id.h"
#include "libs/platform/random_bytes.h"
#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/migration_runner.h"
#include "libs/store_db/migrations.h"
#include "libs/store_db/open_keyed_database.h"

namespace qiv::bench {
namespace {

[[noreturn]] void die(std::string_view what, std::string_view why) {
  // A string_view need not end in a null character, so each length is passed as the precision,
  // which printf takes as an int.
  std::fprintf(stderr, "store_db_bench: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  std::exit(1);
}

void exec_or_die(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocates the message, so it is copied and freed before die, which does not return.
    std::string why = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    die(sql, why);
  }
}

std::string numbered(char prefix, int n) {
  // Even the longest int fits: one letter, eleven characters and the null make 13. Padding to five
  // digits makes text order equal number order for the seeded products, and 42 with prefix p gives
  // p00042.
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", prefix, n);
  return text;
}

// A throwaway key for the temporary database, never printed.
std::string fresh_key_literal() {
  auto bytes = random_bytes_32();
  if (!bytes) die("key", "no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  // The x'...' form gives SQLCipher the key as raw bytes in hex, not as a passphrase to derive one
  // from. Each byte becomes two digits, high half first: 0xa7 is written a7.
  std::string literal = "x'";
  for (std::uint8_t b : *bytes) {
    literal.push_back(kHex[b >> 4]);
    literal.push_back(kHex[b & 0x0f]);
  }
  literal.push_back('\'');
  return literal;
}

// One prepared insert reused for every row of the seed (the seed is not what is measured).
class Inserter {
 public:
  Inserter(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) die(sql, sqlite3_errmsg(db));
  }
  ~Inserter() { sqlite3_finalize(stmt_); }
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, which is needed because
  // callers pass temporaries that are gone before run() steps the statement. Returning *this lets
  // the binds be chained.
  Inserter& text(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Inserter& integer(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  void run() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) die(sqlite3_sql(stmt_), sqlite3_errmsg(db_));
    // A statement must be reset before it can be bound and run again. The reset leaves the
    // bindings in place, so they are cleared as well: a parameter the next row does not set is
    // then NULL and not the previous row's value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Names spread over the alphabet so the name order is not the id order.
std::string product_name(int n) {
  static const char* const kStems[] = {"Amoxi", "Brufa", "Cetiri", "Dexa",  "Esome", "Fluco", "Gaba",
                                       "Hydro", "Ibu",   "Keto",   "Lora",  "Metfo", "Napro", "Omep",
                                       "Panto", "Rani",  "Salbu",  "Telmi", "Vala",  "Zinco"};
  static const char* const kEndings[] = {"cillin", "fen", "zine", "methasone", "prazole", "nazole",
                                         "pentin", "cort", "profen", "conazole", "tadine", "rmin"};
  // The unsigned multiplication wraps around and scatters neighbouring numbers. The stem comes
  // from the hash and the ending from its bits above the lowest eight. For n = 1 the hash is
  // 2654435761, which picks stem 1 and ending 1 and gives "Brufafen 1".
  unsigned h = static_cast<unsigned>(n) * 2654435761u;
  std::string name = kStems[h % 20];
  name += kEndings[(h >> 8) % 12];
  name += " " + std::to_string(n % 997);
  return name;
}

void seed_products(sqlite3* db) {
  // One transaction holds all the rows, so there is one commit instead of one per insert. The
  // block below ends before COMMIT, so the four statements are finalized by then.
  exec_or_die(db, "BEGIN IMMEDIATE");
  {
    Inserter product(db,
                     "INSERT INTO products (id, store_id, name, strength, dosage_form, manufacturer_id, "
                     "category_id, tax_bps, rx_required, reorder_level, rack_location, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)");
    Inserter unit(db,
                  "INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, "
                  "updated_at) VALUES (?1, ?2, ?3, 'tablet', 1, 1, ?4, ?4)");
    Inserter batch(db,
                   "INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, "
                   "trade_price_per_pack, unit_cost_base, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    Inserter opening(db,
                     "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, "
                     "ref_id, user_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'opening', 'batch', ?3, 'u-admin', ?6)");
    static const char* const kForms[] = {"Tablet", "Capsule", "Syrup", "Injection", "Cream", "Drops"};
    static const char* const kStrengths[] = {"250mg", "500mg", "10mg", "20mg", "5ml", "1%"};
    const std::int64_t t0 = 1767225600000;  // 2026-01-01, milliseconds
    for (int n = 0; n < kProductCount; ++n) {
      const std::string id = product_id(n);
      const std::int64_t at = t0 + n * 1000LL;
      // The remainders vary the columns in a repeatable way. Product 7 is a 500mg Capsule in cat-7
      // with tax 850, rx_required 1, reorder level 17 and rack R7.
      product.text(1, id).text(2, kStoreId).text(3, product_name(n)).text(4, kStrengths[n % 6])
          .text(5, kForms[n % 6]).text(7, "cat-" + std::to_string(n % 12)).integer(8, (n % 3) * 850)
          .integer(9, n % 7 == 0).integer(10, 10 + n % 40).text(11, "R" + std::to_string(n % 60))
          .integer(12, at);
      // For multiples of 5, parameter 6 stays NULL because run() cleared the bindings of the row
      // before.
      if (n % 5 != 0) product.text(6, "mfr-" + std::to_string(n % 50));  // some without one
      product.run();
      unit.text(1, unit_id(n)).text(2, kStoreId).text(3, id).integer(4, at).run();
      // Product 7919 gets a pack price of 33900, a trade price of 28815 and a unit cost of 2881,
      // cut down from 2881.5. The sale plans work out price and cost with the same formulas, so a
      // change here must be made there too.
      const std::int64_t pack_price = 100 * (20 + n % 400);
      batch.text(1, batch_id(n)).text(2, kStoreId).text(3, id).text(4, "LOT" + std::to_string(100000 + n))
          .integer(5, t0 + 400LL * 86400000).text(6, unit_id(n)).integer(7, pack_price)
          .integer(8, pack_price * 85 / 100).integer(9, pack_price * 85 / 1000).integer(10, at).run();
      // ?3 fills both batch_id and ref_id, since an opening movement refers to its own batch. The
      // million units leave room for many sales, each plan of sale_plan taking two of one product
      // and one of another.
      opening.text(1, numbered('m', n)).text(2, kStoreId).text(3, batch_id(n)).text(4, id)
          .integer(5, 1000000).integer(6, at).run();
    }
  }
  exec_or_die(db, "COMMIT");
  // The seed leaves a large write-ahead log; start the measured part from a checkpointed file.
  exec_or_die(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// The raw baseline's connection: opened, keyed and set up the way open_keyed_database sets
// up the store connection, with the catalogue attached the same way.
sqlite3* open_raw(const std::filesystem::path& path, const std::string& key_literal,
                  const std::filesystem::path& catalog) {
  sqlite3* db = nullptr;
  // Without the create flag the database file must already exist. NOMUTEX drops SQLite's own lock
  // on the connection, so one thread at a time may use it. The URI flag lets the ATTACH below
  // accept a URI.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) die("raw open", sqlite3_errstr(rc));
  std::string key = "PRAGMA key = \"" + key_literal + "\";";
  // The key has to be set before anything reads the file. Setting it does not test it; the count
  // on sqlite_master is the first real read, so a wrong key stops the run there.
  exec_or_die(db, key.c_str());
  std::fill(key.begin(), key.end(), '\0');
  exec_or_die(db, "SELECT count(*) FROM sqlite_master");
  exec_or_die(db, "PRAGMA journal_mode = WAL");
  exec_or_die(db, "PRAGMA synchronous = FULL;");
  exec_or_die(db, "PRAGMA foreign_keys = ON;");
  exec_or_die(db, "PRAGMA recursive_triggers = ON;");
  // A negative cache_size is an amount in KiB; a positive one would be a number of pages.
  exec_or_die(db, ("PRAGMA cache_size = -" + std::to_string(kStorePageCacheKib) + ";").c_str());
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* attach = nullptr;
  // Prepared with a parameter so that the catalogue's location needs no quoting inside the SQL.
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS catalog KEY ''", -1, &attach, nullptr) != SQLITE_OK) {
    die("raw attach", sqlite3_errmsg(db));
  }
  const std::string uri = catalog_uri(catalog);
  sqlite3_bind_text(attach, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach) != SQLITE_DONE) die("raw attach", sqlite3_errmsg(db));
  sqlite3_finalize(attach);
  return db;
}

std::string pragma_value(sqlite3* db, const std::string& pragma) {
  sqlite3_stmt* stmt = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, ("PRAGMA " + pragma).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

// A fair baseline runs under the settings of the store connection: compare what matters to
// speed and to what the statements do.
void check_same_settings(sqlite3* store, sqlite3* raw) {
  for (const char* pragma : {"journal_mode", "synchronous", "foreign_keys", "recursive_triggers",
                             "cache_size", "temp_store", "cipher_page_size", "cipher_hmac_algorithm",
                             "cipher_kdf_algorithm", "cipher_use_hmac", "automatic_index",
                             "wal_autocheckpoint", "busy_timeout"}) {
    std::string a = pragma_value(store, pragma);
    std::string b = pragma_value(raw, pragma);
    if (a != b) die(std::string("pragma ") + pragma, "store connection " + a + ", raw connection " + b);
  }
}

}  // namespace

std::string product_id(int n) { return numbered('p', n); }
std::string batch_id(int n) { return numbered('b', n); }
std::string unit_id(int n) { return numbered('u', n); }

BenchStore::BenchStore() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qiv-store-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and pattern
  // then holds the name of the folder it made.
  if (::mkdtemp(pattern.data()) == nullptr) die("temporary folder", "mkdtemp failed");
  dir_ = pattern;

  const std::string key = fresh_key_literal();
  const std::filesystem::path db_path = dir_ / "pharmacy.db";
  const std::filesystem::path catalog = dir_ / "catalog.db";
  auto opened = open_keyed_database(db_path, key);
  if (!opened.ok()) die("open", opened.error().message());
  std::unique_ptr<StoreConnection> conn = std::move(opened).value();
  if (auto r = run_migrations(*conn, embedded_migrations()); !r.ok()) die("migrations", r.error().message());
  if (auto r = write_catalog_image(catalog); !r.ok()) die("catalogue", r.error());
  if (auto r = attach_catalog(*conn, catalog); !r.ok()) die("catalogue attach", r.error().message());
  seed_products(conn->handle());

  raw_ = open_raw(db_path, key, catalog);
  // Compared while conn still owns the store connection; after the release below it is empty.
  check_same_settings(conn->handle(), raw_);

  DbState db = new_service_state(dir_, {}, MachineId{});
  db.store_id = kStoreId;
  // release() gives up ownership as reset() takes it over, so the connection has one owner
  // throughout.
  db.connection.reset(conn.release());
  state_ = new_app_state(std::move(db), nullptr, nullptr);
}

BenchStore::~BenchStore() {
  if (state_) {
    // state_ is shared and may outlive this object, so the connection is closed here, under the
    // state's lock, and not left to the last holder.
    std::lock_guard lock(state_->db->mutex);
    state_->db->state.connection.reset();
  }
  // Both connections are closed before the files go. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  sqlite3_close_v2(raw_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace qiv::bench
