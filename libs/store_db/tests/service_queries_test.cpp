/*
 * Checks the helpers that run SQL with typed parameters and read typed columns, against a real
 * database file that is built anew for each test. Reads go through a row callback and end in one
 * of three ways: a value, no row, or an error. Writes answer the number of rows they changed. The
 * tests hold the helpers to strict rules: no conversion between column types, an exact parameter
 * count, and no rows from an execute. Error texts are compared word for word, so a change of
 * wording in the helpers shows up here.
 */
#include "libs/store_db/service_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace qiv {
namespace {

// Googletest makes a new fixture object for each test, so a table dropped or a row added in one
// test is not seen by the next.
class ServiceQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/qiv-service-queries-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ / "pharmacy.db").c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    conn_ = std::make_unique<StoreConnection>(db);
    // With SQLCipher the key has to be set before anything else touches the database. The x'...'
    // form with 64 hex digits is a raw 32-byte key, used without deriving one from a passphrase.
    exec("PRAGMA key = \"x'" + std::string(64, 'a') + "'\"");
    // The migration names go in out of order so that a sorted answer means something. The odd
    // table has a quote in its name to test quoting. Column v of vals has no declared type, so
    // SQLite stores each value in the class it was written with, which the reader tests need.
    exec("CREATE TABLE app_meta (key text PRIMARY KEY, value text);"
         "CREATE TABLE _migrations (name text PRIMARY KEY);"
         "INSERT INTO _migrations VALUES ('0001_b'), ('0000_a');"
         "CREATE TABLE store (store_id text, printer_name text, paper_width integer,"
         " cash_drawer integer, auto_print integer);"
         "CREATE TABLE \"odd\"\"name\" (x integer);"
         "INSERT INTO \"odd\"\"name\" VALUES (1), (2), (3);"
         "CREATE TABLE vals (k text PRIMARY KEY, v);"
         "INSERT INTO vals VALUES ('text', 'a'), ('int', 7), ('zero', 0), ('null', NULL),"
         " ('real', 1.5), ('blob', x'00');");
  }

  void TearDown() override {
    // The connection is dropped before the directory is removed, so the database is not deleted
    // from under an open handle.
    conn_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A failed ASSERT here returns from this helper alone. The calling test is marked as failed but
  // carries on.
  void exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before it is freed because the ASSERT below still prints it. SQLite
    // leaves the pointer null on success, hence the fallback to an empty text.
    std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  // ASSERT needs a function that returns void, so a failure is recorded with EXPECT and answered
  // as -1, which no real row count can equal.
  std::int64_t count(const std::string& table) {
    auto r = query_table_row_count(*conn_, table);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : -1;
  }

  std::filesystem::path dir_;
  std::unique_ptr<StoreConnection> conn_;
};

// Reads the `vals` row `key` with one reader and renders the outcome.
template <class T>
std::string read_val(StoreConnection& conn, const std::string& key,
                     Result<T, StoreDbError> (ServiceRow::*reader)(int) const) {
  const ServiceParam params[] = {key};
  // The reader comes in as a pointer to a member function, so one helper covers the five column
  // readers. The callback applies it to column 0.
  auto r = query_one<T>(conn, "SELECT v FROM vals WHERE k = ?1", params,
                        [reader](const ServiceRow& row) { return (row.*reader)(0); });
  if (!r.ok()) {
    EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite);
    return "error";
  }
  EXPECT_TRUE(r.value().found());
  const T& v = r.value().value();
  // The branches are chosen at compile time because the code for one type would not compile for
  // another: std::to_string takes no string, and a plain value has no empty state to test.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
    if constexpr (std::is_same_v<T, std::string>) return v;
    else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
    else return std::to_string(v);
  } else {
    // An empty optional is rendered as its own word, so a NULL that was accepted can be told from
    // one that was refused.
    if (!v) return "absent";
    if constexpr (std::is_same_v<T, std::optional<std::string>>) return *v;
    else return std::to_string(*v);
  }
}

TEST_F(ServiceQueriesTest, EachColumnReaderAcceptsOnlyItsStorageClass) {
  struct Case {
    const char* key;
    const char* text;
    const char* optional_text;
    const char* integer;
    const char* optional_integer;
    const char* flag;
  };
  // Each row gives one stored value and the outcome of the five readers. Nothing is converted: 7
  // is not readable as text, and 1.5 is an error for the integer reader instead of becoming 1. The
  // flag reader takes any integer here, with 7 as true and 0 as false. NULL is accepted by the
  // optional readers alone.
  const Case cases[] = {
      {"text", "a", "a", "error", "error", "error"},
      {"int", "error", "error", "7", "7", "true"},
      {"zero", "error", "error", "0", "0", "false"},
      {"null", "error", "absent", "error", "absent", "error"},
      {"real", "error", "error", "error", "error", "error"},
      {"blob", "error", "error", "error", "error", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(read_val<std::string>(*conn_, c.key, &ServiceRow::text), c.text);
    EXPECT_EQ(read_val<std::optional<std::string>>(*conn_, c.key, &ServiceRow::optional_text), c.optional_text);
    EXPECT_EQ(read_val<std::int64_t>(*conn_, c.key, &ServiceRow::integer), c.integer);
    EXPECT_EQ(read_val<std::optional<std::int64_t>>(*conn_, c.key, &ServiceRow::optional_integer),
              c.optional_integer);
    EXPECT_EQ(read_val<bool>(*conn_, c.key, &ServiceRow::flag), c.flag);
  }
  // This is the key of the row whose value is NULL, not a NULL parameter.
  const ServiceParam params[] = {std::string("null")};
  auto r = query_one<std::string>(*conn_, "SELECT v FROM vals WHERE k = ?1", params,
                                  [](const ServiceRow& row) { return row.text(0); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "database error: invalid column type NULL at index 0 (v), expected TEXT");
}

TEST_F(ServiceQueriesTest, NoRowIsItsOwnOutcomeAndFirstRowWins) {
  auto missing = query_app_meta_text(*conn_, "store_id");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().found());
  auto no_store = query_printer_settings_json(*conn_);
  ASSERT_TRUE(no_store.ok());
  EXPECT_FALSE(no_store.value().found());

  // The second key has a row but a NULL value, which sets up the difference checked at the end of
  // this part.
  exec("INSERT INTO app_meta VALUES ('store_id', 's-1'), ('last_seen_at', NULL)");
  auto present = query_app_meta_text(*conn_, "store_id");
  ASSERT_TRUE(present.ok() && present.value().found());
  EXPECT_EQ(present.value().value(), "s-1");
  // A row whose value is NULL is a failed read, not a missing row.
  EXPECT_FALSE(query_app_meta_text(*conn_, "last_seen_at").ok());

  // The table holds 1, 2 and 3, so descending order puts 3 first. The two further rows are not an
  // error.
  auto first = query_one<std::int64_t>(*conn_, "SELECT x FROM \"odd\"\"name\" ORDER BY x DESC", {},
                                       [](const ServiceRow& row) { return row.integer(0); });
  ASSERT_TRUE(first.ok() && first.value().found());
  EXPECT_EQ(first.value().value(), 3);
}

TEST_F(ServiceQueriesTest, DiagnosticsReadersOnTheStoreDatabase) {
  auto quick = query_quick_check(*conn_);
  ASSERT_TRUE(quick.ok() && quick.value().found());
  EXPECT_EQ(quick.value().value(), "ok");

  auto tables = collect_table_names(*conn_);
  ASSERT_TRUE(tables.ok());
  // The names come back sorted by byte value, which puts the underscore before the lower-case
  // letters. The odd name is given raw, without SQL quoting.
  EXPECT_EQ(tables.value(), (std::vector<std::string>{"_migrations", "app_meta", "odd\"name", "store", "vals"}));
  EXPECT_EQ(count("odd\"name"), 3);
  EXPECT_EQ(count("vals"), 6);
  // Each quote inside the name is doubled and the whole is wrapped in quotes, so the two quotes
  // here become four.
  EXPECT_EQ(quote_sql_identifier("a\"\"b"), "\"a\"\"\"\"b\"");
  // The count helper does the quoting itself and expects the raw name. A name whose quote is
  // already doubled is taken literally and matches no table.
  auto no_table = query_table_row_count(*conn_, "odd\"\"name");
  ASSERT_FALSE(no_table.ok());
  EXPECT_EQ(no_table.error().message(), "database error: no such table: odd\"\"name");

  auto migrations = collect_migration_names(*conn_);
  ASSERT_TRUE(migrations.ok());
  EXPECT_EQ(migrations.value(), (std::vector<std::string>{"0000_a", "0001_b"}));

  // There are two store rows, and the settings come from the first one alone. The 0 and 1 stay
  // numbers in the JSON, and the quotes in the printer name are escaped.
  exec("INSERT INTO store VALUES ('s-1', 'EPSON \"TM\"', 58, 0, 1), ('s-2', 'other', 80, 1, 0)");
  auto printer = query_printer_settings_json(*conn_);
  ASSERT_TRUE(printer.ok() && printer.value().found());
  EXPECT_EQ(printer.value().value(),
            R"({"printer":"EPSON \"TM\"","paperWidth":58,"cashDrawer":0,"autoPrint":1})");

  // The drop comes last because the earlier checks in this test need the table.
  exec("DROP TABLE _migrations");
  auto gone = collect_migration_names(*conn_);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message(), "database error: no such table: _migrations");
}

TEST_F(ServiceQueriesTest, ParameterCountMustMatchAndNothingRunsOtherwise) {
  const char* insert = "INSERT INTO app_meta (key, value) VALUES (?1, ?2)";
  auto one = execute_with_param(*conn_, insert, "k");
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().message(), "database error: wrong number of parameters: the statement has 2, 1 given");
  EXPECT_FALSE(execute_sql(*conn_, insert).ok());
  // Too many values are refused as well as too few, and nothing is cut off to make them fit.
  const ServiceParam three[] = {std::string("k"), std::string("v"), std::int64_t{1}};
  EXPECT_FALSE(execute_with_params(*conn_, insert, three).ok());
  // The three refused inserts left no row behind, so the count is checked before the statement
  // runs.
  EXPECT_EQ(count("app_meta"), 0);

  const ServiceParam extra[] = {std::string("x")};
  EXPECT_FALSE(query_one<std::string>(*conn_, "SELECT 'a'", extra,
                                      [](const ServiceRow& row) { return row.text(0); }).ok());

  // A repeated ?1 is one parameter.
  const ServiceParam once[] = {std::int64_t{5}};
  auto repeated = query_one<std::int64_t>(*conn_, "SELECT ?1 + ?1", once,
                                          [](const ServiceRow& row) { return row.integer(0); });
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated.value().value(), 10);
}

TEST_F(ServiceQueriesTest, ExecuteAnswersTheChangeCountAndRefusesRows) {
  const char* insert = "INSERT INTO vals (k, v) VALUES (?1, ?2)";
  const ServiceParam a[] = {std::string("a"), std::string("1")};
  // std::monostate stands for SQL NULL, as the typeof query below confirms.
  const ServiceParam b[] = {std::string("b"), std::monostate{}};
  const ServiceParam c[] = {std::string("c"), std::int64_t{3}};
  // The arrays turn into plain pointers in this list and lose their length, so the span has to be
  // given the 2 again.
  for (const auto* p : {a, b, c}) {
    auto r = execute_with_params(*conn_, insert, std::span<const ServiceParam>(p, 2));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), 1);
  }
  auto types = query_list<std::string>(*conn_, "SELECT typeof(v) FROM vals WHERE k IN ('a', 'b', 'c') ORDER BY k", {},
                                       [](const ServiceRow& row) { return row.text(0); });
  ASSERT_TRUE(types.ok());
  EXPECT_EQ(types.value(), (std::vector<std::string>{"text", "null", "integer"}));

  auto updated = execute_sql(*conn_, "UPDATE vals SET v = 'x' WHERE k <> 'text'");
  ASSERT_TRUE(updated.ok());
  // The six rows from SetUp and the three added above make 9, less the one excluded key.
  EXPECT_EQ(updated.value(), 8);
  // A statement that changes no rows answers 0, not the previous statement's count.
  auto created = execute_sql(*conn_, "CREATE TABLE t (x integer)");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value(), 0);
  auto deleted = execute_with_param(*conn_, "DELETE FROM vals WHERE k = ?1", "a");
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value(), 1);

  auto row = execute_sql(*conn_, "SELECT 1");
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error().message(), "database error: execute cannot run a statement that returns rows");
  // A SELECT that yields no row is accepted and counts as 0 changes, unlike the one above.
  auto empty = execute_sql(*conn_, "SELECT 1 WHERE 0");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), 0);
  // A write that would answer rows is refused before it changes anything.
  EXPECT_FALSE(execute_sql(*conn_, "INSERT INTO t VALUES (1) RETURNING x").ok());
  EXPECT_EQ(count("t"), 0);

  auto bad = execute_sql(*conn_, "UPDATE nowhere SET x = 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "database error: no such table: nowhere");
}

}  // namespace
}  // namespace qiv
