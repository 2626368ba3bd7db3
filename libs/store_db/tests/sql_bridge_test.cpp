/*
 * Checks the path from JSON to SQL and back, on a small schema whose CHECK and triggers can make
 * statements fail or write extra rows. Single queries turn JSON parameters into SQL values and the
 * resulting columns into JSON, shaped by the query method. Plans are decoded from JSON steps first
 * and then run in one transaction, where a failing step undoes those before it. Many tests compare
 * a dump of the whole database before and after, to show that a refused statement or plan left
 * nothing behind. The last two tests cover decoding alone and need no database.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/store_db/plan_step.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::open_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
    // The parts of the schema serve particular tests. The CHECK on qty and the trigger on the name
    // forbidden make statements fail, the update trigger writes rows that must not be counted, and
    // v has no declared type, so values keep the class they were bound with.
    testing::exec_ok(*conn_,
        "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " qty INTEGER NOT NULL DEFAULT 0 CHECK (qty >= 0));"
        "CREATE TABLE outbox (seq INTEGER PRIMARY KEY, tbl TEXT NOT NULL, row_id TEXT NOT NULL);"
        "CREATE TRIGGER trg_products_outbox AFTER UPDATE ON products BEGIN"
        "  INSERT INTO outbox (tbl, row_id) VALUES ('products', NEW.id); END;"
        "CREATE TRIGGER trg_products_forbidden BEFORE INSERT ON products WHEN NEW.name = 'forbidden' BEGIN"
        "  SELECT RAISE(ABORT, 'forbidden name'); END;"
        "CREATE TABLE vals (k TEXT PRIMARY KEY, v);"
        "INSERT INTO products VALUES ('p1', 'one', 5), ('p2', 'two', 0);");
  }

  // The defaults, no parameters and all rows, let most tests pass nothing but the SQL.
  Result<nlohmann::ordered_json, StoreDbError> query(std::string_view sql, const json& params = json::array(),
                                                     QueryMethod method = QueryMethod::All) {
    return query_json_unguarded(*conn_, sql, params, method);
  }

  // Decodes the JSON steps and runs them as one plan.
  Result<std::vector<std::uint64_t>, StoreDbError> plan(const json& steps) {
    auto decoded = decode_plan_steps(steps);
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
    return run_plan(*conn_, decoded.value());
  }

  // Used for comparisons before and after, which also catch changes in tables a test does not
  // name, such as outbox rows written by the trigger.
  json state() { return testing::dump_database(*conn_); }

  // Members are destroyed in reverse order, so conn_ goes before dir_. Swapping the two lines
  // would let the directory object go first.
  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SqlBridgeTest, ParametersBecomeSqlValues) {
  struct Case {
    json param;
    std::string expected;  // [typeof, value] as JSON text
  };
  const std::string long_text = std::string(300, 'y') + "\u00e9";
  // The signed 64-bit limits must come through exactly. One above the maximum, 2^63, no longer
  // fits an SQL integer and becomes a real, with the rounding that brings. NaN has no SQL value
  // and becomes NULL.
  const Case cases[] = {
      {true, R"(["integer",1])"},
      {false, R"(["integer",0])"},
      {nullptr, R"(["null",null])"},
      {json(std::numeric_limits<std::int64_t>::max()), R"(["integer",9223372036854775807])"},
      {json(std::numeric_limits<std::int64_t>::min()), R"(["integer",-9223372036854775808])"},
      {json::parse("9223372036854775808"), R"(["real",9.223372036854776e18])"},   // 2^63
      {json::parse("18446744073709551615"), R"(["real",1.8446744073709552e19])"},  // 2^64 - 1
      {1.5, R"(["real",1.5])"},
      {json(std::nan("")), R"(["null",null])"},
      {"text é", R"(["text","text é"])"},
      {long_text, json::array({"text", long_text}).dump()},
  };
  for (const Case& c : cases) {
    // ?1 appears twice but is one parameter, so a single value is bound and returned with its
    // type.
    auto r = query("SELECT typeof(?1), ?1", json::array({c.param}), QueryMethod::Get);
    ASSERT_TRUE(r.ok()) << c.param << ": " << r.error().message();
    // Both sides are parsed again so that values are compared and not the way a number happens to
    // be written.
    EXPECT_EQ(json::parse(r.value().dump()), json::parse(c.expected)) << c.param;
  }
  // The same values written by one plan, every text bound where it lies in the plan, then read
  // back from the table.
  json steps = json::array();
  // The cases are stored under the keys k0, k1 and so on, and the loop after the plan builds the
  // same keys to find them.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    steps.push_back({{"sql", "INSERT INTO vals VALUES (?1, ?2)"}, {"params", json::array({"k" + std::to_string(i), cases[i].param})}});
  }
  auto written = plan(steps);
  ASSERT_TRUE(written.ok()) << written.error().message();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = query("SELECT typeof(v), v FROM vals WHERE k = ?1", json::array({"k" + std::to_string(i)}), QueryMethod::Get);
    ASSERT_TRUE(r.ok()) << cases[i].param << ": " << r.error().message();
    EXPECT_EQ(json::parse(r.value().dump()), json::parse(cases[i].expected)) << cases[i].param;
  }
  for (const char* refused : {"[1]", R"({"a":[true,null]})"}) {
    // Refused before the (broken) statement is even prepared.
    auto r = query("SELEC nonsense", json::array({json::parse(refused)}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, StoreDbError::Kind::BadParam);
    // The refused value is repeated in the message as compact JSON, exactly as it stands in the
    // list above.
    EXPECT_EQ(r.error().message(), std::string("unsupported SQL parameter: ") + refused);
  }
}

TEST_F(SqlBridgeTest, LongValuesAndStatementsAreRepeatedOnlyInPart) {
  const std::string ellipsis = "\u2026";
  const std::string long_text(1 << 20, 'x');
  json long_list = json::array();
  for (int i = 0; i < 1000; ++i) long_list.push_back(i);
  struct Case {
    std::string name;
    std::string sql;
    json params;
    std::string message;
  };
  // The part after the fixed prefix is cut to 200 characters before the ellipsis is added. For the
  // unfinished literal, the words and the two quote marks take 22 characters, which leaves 178 for
  // the x's. For the column name the words take 16, which leaves 184. The short message is left
  // whole and gets no ellipsis.
  const Case cases[] = {
      {"a long list as a parameter", "SELECT ?", json::array({long_list}),
       "unsupported SQL parameter: " + long_list.dump().substr(0, 200) + ellipsis},
      {"a long params that is no list", "SELECT ?", json(long_text),
       "unsupported SQL parameter: \"" + std::string(199, 'x') + ellipsis},
      {"an unfinished literal", "SELECT '" + long_text, json::array(),
       "database error: unrecognized token: \"'" + std::string(178, 'x') + ellipsis},
      {"a long column name", "SELECT " + long_text, json::array(),
       "database error: no such column: " + std::string(184, 'x') + ellipsis},
      {"a short one", "SELECT missing", json::array(), "database error: no such column: missing"},
  };
  for (const Case& c : cases) {
    auto r = query(c.sql, c.params);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST_F(SqlBridgeTest, ColumnsBecomeJson) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that integers do not
  // pass through one. 1e999 overflows to infinity, which JSON cannot express. The casts at the end
  // make text that is not valid UTF-8.
  auto r = query(
      "SELECT NULL, 9007199254740993, 1.5, 1e999, -1e999, x'00ff', x'', 'plain é',"
      " CAST(x'61ff62' AS TEXT), CAST(x'e282' AS TEXT), CAST(x'c0af' AS TEXT), CAST(x'eda080' AS TEXT)",
      json::array(), QueryMethod::Get);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Infinities become null and blobs become hex text. Broken UTF-8 is replaced by U+FFFD: once for
  // the cut-off sequence e2 82, twice for c0 af, three times for ed a0 80. The literal is split
  // before the b because b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(r.value().dump(),
            "[null,9007199254740993,1.5,null,null,\"00ff\",\"\",\"plain \xc3\xa9\","
            "\"a\xef\xbf\xbd" "b\",\"\xef\xbf\xbd\",\"\xef\xbf\xbd\xef\xbf\xbd\",\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"]");
}

TEST_F(SqlBridgeTest, Methods) {
  struct Case {
    const char* sql;
    QueryMethod method;
    const char* expected;  // JSON text, or nullptr for a DB_ERROR
  };
  // With no matching row, Get answers null while All answers an empty list. A statement without
  // result columns, such as CREATE TABLE, answers an empty list even under Get. Run refuses
  // statements that return rows, with or without a write.
  const Case cases[] = {
      {"SELECT id FROM products WHERE qty > 100", QueryMethod::All, "[]"},
      {"SELECT id FROM products WHERE qty > 100", QueryMethod::Get, "null"},
      {"SELECT id, qty FROM products ORDER BY id", QueryMethod::Get, R"(["p1",5])"},
      {"SELECT id, qty FROM products ORDER BY id", QueryMethod::All, R"([["p1",5],["p2",0]])"},
      {"SELECT id, qty FROM products ORDER BY id", QueryMethod::Values, R"([["p1",5],["p2",0]])"},
      {"INSERT INTO vals VALUES ('a', 1)", QueryMethod::All, "[]"},
      {"INSERT INTO vals VALUES ('b', 2) RETURNING k, v", QueryMethod::Get, R"(["b",2])"},
      {"INSERT INTO vals VALUES ('c', 3)", QueryMethod::Run, "[]"},
      {"CREATE TABLE extra (x)", QueryMethod::Get, "[]"},
      {"SELECT 1", QueryMethod::Run, nullptr},
      {"INSERT INTO vals VALUES ('d', 4) RETURNING k", QueryMethod::Run, nullptr},
  };
  for (const Case& c : cases) {
    auto r = query(c.sql, json::array(), c.method);
    if (c.expected == nullptr) {
      ASSERT_FALSE(r.ok()) << c.sql;
      EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite) << c.sql;
    } else {
      ASSERT_TRUE(r.ok()) << c.sql << ": " << r.error().message();
      EXPECT_EQ(json::parse(r.value().dump()), json::parse(c.expected)) << c.sql;
    }
  }
  // The executed statements ran, each once.
  EXPECT_EQ(testing::rows(*conn_, "SELECT k, v FROM vals ORDER BY k"),
            json::parse(R"([["a",1],["b",2],["c",3],["d",4]])"));
}

TEST_F(SqlBridgeTest, ParameterCountMustMatch) {
  struct Case {
    const char* sql;
    json params;
    bool ok;
  };
  // The count SQLite reports is the highest parameter number, so ?2 alone asks for two values. A
  // named parameter takes one value from the list like a numbered one.
  const Case cases[] = {
      {"SELECT ?1", json::array(), false},
      {"SELECT ?", json::array({1, 2}), false},
      {"SELECT ?1", json::array({1}), true},
      {"SELECT ?2", json::array({1}), false},  // ?2 makes the count 2
      {"SELECT ?2", json::array({1, 2}), true},
      {"SELECT :name", json::array({"x"}), true},
      {"SELECT 1", json::array({1}), false},
  };
  for (const Case& c : cases) {
    auto r = query(c.sql, c.params);
    EXPECT_EQ(r.ok(), c.ok) << c.sql << " " << c.params;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite);
      EXPECT_TRUE(r.error().message().starts_with("database error: ")) << r.error().message();
    }
  }
  // A missing value is never bound as NULL: the write does not happen.
  ASSERT_FALSE(query("INSERT INTO vals VALUES (?1, ?2)", json::array({"k"})).ok());
  // The key was given and the value was not, and no half-filled row was written.
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM vals"), 0);
}

TEST_F(SqlBridgeTest, OneStatementAndNoTransactionControl) {
  const json before = state();
  // The list mixes letter case, leading blanks and leading comments, so a check of the first
  // characters alone would not catch them. Texts with a second statement and texts with no
  // statement at all are refused as well.
  for (const char* sql : {"BEGIN", "begin immediate", "COMMIT", "END TRANSACTION", "  /* c */ Rollback",
                          "-- note\nSAVEPOINT s", "RELEASE s", "SELECT 1; SELECT 2",
                          "INSERT INTO vals VALUES ('x', 1); DELETE FROM products", "", " -- only a comment"}) {
    auto r = query(sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite) << sql;
    // Autocommit is off while a transaction is open, so this shows that none was started.
    EXPECT_TRUE(sqlite3_get_autocommit(conn_->handle())) << sql;
  }
  EXPECT_EQ(state(), before);
  // Trailing semicolons and comments are fine; so is a name that merely starts like a keyword.
  for (const char* sql : {"SELECT 1;", "SELECT 1; ;\n-- done\n/* really */", "SELECT 1 AS ending /* open",
                          "SELECT 1 AS \"begin\""}) {
    // The third text ends in a comment that is never closed, which SQLite accepts at the end of
    // its input.
    auto r = query(sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error().message();
  }
}

TEST_F(SqlBridgeTest, GuardFailureRollsEarlierStepsBack) {
  const json before = state();
  // The first step meets its guard and changes p1. The second matches no row although 1 is
  // expected, so the plan stops there and the DELETE must not take effect.
  auto r = plan(json::parse(R"([
    {"sql": "UPDATE products SET qty = 9 WHERE id = ?", "params": ["p1"], "expectChanges": 1},
    {"sql": "UPDATE products SET qty = 9 WHERE id = ?", "params": ["nope"], "expectChanges": 1},
    {"sql": "DELETE FROM products"}
  ])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreDbError::Kind::GuardFailed);
  // The numbers are the index of the step counted from 0, the expected changes and the actual
  // changes: step 1 wanted 1 and got 0.
  EXPECT_EQ(r.error().message(), "GUARD_FAILED:1:1:0");
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(sqlite3_get_autocommit(conn_->handle()));
}

TEST_F(SqlBridgeTest, FailingLastStepRollsThePlanBack) {
  const json before = state();
  struct Case {
    json last_step;
    const char* message;
  };
  // Each last step fails for a different reason: a trigger, the CHECK, a missing value, an
  // unsupported value, returned rows, transaction control, and two statements in one. A COMMIT let
  // through would make the earlier steps permanent. A null message means that the wording is not
  // compared.
  const Case cases[] = {
      {json::parse(R"J(["INSERT INTO products (id, name) VALUES ('p3', 'forbidden')", [], null])J"),
       "database error: forbidden name"},
      {json::parse(R"({"sql": "UPDATE products SET qty = -1 WHERE id = 'p2'"})"), nullptr},
      {json::parse(R"J({"sql": "INSERT INTO vals VALUES (?, ?)", "params": ["k"]})J"), nullptr},
      {json::parse(R"J({"sql": "INSERT INTO vals VALUES (?, ?)", "params": ["k", [1]]})J"),
       "unsupported SQL parameter: [1]"},
      {json::parse(R"({"sql": "SELECT * FROM products"})"), nullptr},
      {json::parse(R"({"sql": "COMMIT"})"), nullptr},
      {json::parse(R"({"sql": "UPDATE products SET qty = 1; DELETE FROM products"})"), nullptr},
  };
  for (const Case& c : cases) {
    json steps = json::array();
    // The first two steps succeed and write to products, outbox and vals, so there is real work to
    // undo when the last one fails.
    steps.push_back(json::parse(R"({"sql": "UPDATE products SET qty = 7 WHERE id = 'p1'", "expectChanges": 1})"));
    // The J in the raw string marks is needed because the SQL ends in a bracket followed by a
    // quote, which would close a plain raw string too early.
    steps.push_back(json::parse(R"J({"sql": "INSERT INTO vals VALUES ('new', 1)"})J"));
    steps.push_back(c.last_step);
    auto r = plan(steps);
    ASSERT_FALSE(r.ok()) << c.last_step;
    EXPECT_NE(r.error().kind, StoreDbError::Kind::GuardFailed);
    if (c.message != nullptr) {
      EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(state(), before) << c.last_step;
    EXPECT_TRUE(sqlite3_get_autocommit(conn_->handle()));
  }
}

TEST_F(SqlBridgeTest, CountsOnlyTheStatementsOwnRows) {
  auto r = plan(json::parse(R"J([
    {"sql": "UPDATE products SET qty = qty + 1", "expectChanges": 2},
    {"sql": "UPDATE products SET qty = qty + 1 WHERE id = 'none'"},
    {"sql": "UPDATE products SET qty = qty + 1"},
    {"sql": "SELECT 1 WHERE 0"},
    {"sql": "CREATE TABLE made_by_plan (x)"},
    ["INSERT INTO vals VALUES (?, ?), (?, ?)", ["a", 1, "b", 2], 2]
  ])J"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The trigger's outbox rows are not counted, and a statement that writes nothing counts 0
  // rather than the rows of the statement before it.
  EXPECT_EQ(r.value(), (std::vector<std::uint64_t>{2, 0, 2, 0, 0, 2}));
  // Two updates of two rows each fire the trigger four times. The update that matches no row adds
  // nothing.
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM outbox"), 4);
  // Both rows were raised twice, from 5 to 7 and from 0 to 2.
  EXPECT_EQ(testing::rows(*conn_, "SELECT id, qty FROM products ORDER BY id"), json::parse(R"([["p1",7],["p2",2]])"));
}

TEST_F(SqlBridgeTest, EmptyPlanAndCallerTransactions) {
  // A plan without steps succeeds with an empty list of counts and leaves no transaction open.
  auto empty = run_plan(*conn_, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  EXPECT_TRUE(sqlite3_get_autocommit(conn_->handle()));

  // The step loop alone leaves the caller's transaction open for it to end.
  ASSERT_TRUE(exec_batch(conn_->handle(), "BEGIN IMMEDIATE").ok());
  // The table is empty, so the guard of 0 is met. An expected count of 0 is a real guard, unlike
  // null, which means none.
  auto steps = decode_plan_steps(json::parse(R"([["DELETE FROM vals", [], 0]])"));
  ASSERT_TRUE(steps.ok());
  ASSERT_TRUE(run_plan_steps(*conn_, steps.value()).ok());
  EXPECT_FALSE(sqlite3_get_autocommit(conn_->handle()));
  // A plan cannot start inside it, and leaves it alone.
  auto nested = run_plan(*conn_, steps.value());
  // SQLite does not allow a BEGIN inside an open transaction. The failed plan must not answer that
  // with a rollback, which would end the caller's transaction.
  ASSERT_FALSE(nested.ok());
  EXPECT_FALSE(sqlite3_get_autocommit(conn_->handle()));
  // COMMIT is an error without an open transaction, so its success confirms that the caller's one
  // lasted to this point.
  ASSERT_TRUE(exec_batch(conn_->handle(), "COMMIT").ok());
}

TEST(PlanStepDecoding, ShapesAndArgumentErrors) {
  struct Case {
    const char* input;
    const char* error;  // nullptr: decodes
    std::optional<std::uint64_t> expect = std::nullopt;
  };
  // A step may be an object, where sql is required, the other fields may be left out and unknown
  // ones are ignored, or a list of exactly three items. null stands for no guard but is refused
  // for params. Guards cover the full unsigned 64-bit range, so -1, 1.5 and the text 1 are
  // refused.
  const Case cases[] = {
      {R"({"sql": "x"})", nullptr},
      {R"({"sql": "x", "params": [1, "a"], "expectChanges": 2, "note": "ignored"})", nullptr, 2},
      {R"({"sql": "x", "expectChanges": null})", nullptr},
      {R"({"sql": "x", "expectChanges": 18446744073709551615})", nullptr, 18446744073709551615ull},
      {R"(["x", [], null])", nullptr},
      {R"(["x", [1], 0])", nullptr, 0},
      {R"(["x", []])", "invalid length 2, expected [sql, params, expectChanges]"},
      {R"(["x", [], 1, 2])", "invalid length 4, expected [sql, params, expectChanges]"},
      {R"({})", "missing field `sql`"},
      {R"({"sql": 1})", "invalid type: integer `1`, expected a string"},
      {R"([null, [], null])", "invalid type: null, expected a string"},
      {R"({"sql": "x", "params": {}})", "invalid type: map, expected a sequence"},
      {R"({"sql": "x", "params": null})", "invalid type: null, expected a sequence"},
      {R"(["x", "1", null])", "invalid type: string \"1\", expected a sequence"},
      {R"({"sql": "x", "expectChanges": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"sql": "x", "expectChanges": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"sql": "x", "expectChanges": "1"})", "invalid type: string \"1\", expected u64"},
      {R"("x")", "invalid type: string \"x\", expected a plan step (an object or [sql, params, expectChanges])"},
  };
  for (const Case& c : cases) {
    auto r = decode_plan_step(json::parse(c.input));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
      EXPECT_EQ(r.value().sql, "x");
      // params is a list even when the step leaves it out, so code that runs the plan need not
      // handle its absence.
      EXPECT_TRUE(r.value().params.is_array());
      EXPECT_EQ(r.value().expect_changes, c.expect) << c.input;
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // A long string is repeated cut short.
  auto long_text = decode_plan_step(json{{"sql", "x"}, {"expectChanges", std::string(500, 'y')}});
  ASSERT_FALSE(long_text.ok());
  // 200 of the 500 characters are kept. The closing quote and the expected type still follow the
  // ellipsis.
  EXPECT_EQ(long_text.error(), "invalid type: string \"" + std::string(200, 'y') + "\u2026\", expected u64");
  auto steps = decode_plan_steps(json::parse(R"([{"sql": "a"}, {"sql": "b", "expectChanges": -3}])"));
  ASSERT_FALSE(steps.ok());
  // Steps are counted from 0, so the second one is step 1, the same numbering as in the guard
  // message.
  EXPECT_EQ(steps.error(), "step 1: invalid value: integer `-3`, expected u64");
  EXPECT_FALSE(decode_plan_steps(json::parse(R"({"sql": "a"})")).ok());
}

TEST(QueryMethodDecoding, FourNamesOnly) {
  // Each name is decoded and turned back into text, which keeps the two directions in step.
  for (const char* name : {"all", "get", "run", "values"}) {
    auto r = decode_query_method(name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(query_method_name(r.value()), name);
  }
  // Names are matched with their letter case, so capitals are refused and not folded.
  auto upper = decode_query_method("ALL");
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error(), "unknown variant `ALL`, expected one of `all`, `get`, `run`, `values`");
  auto number = decode_query_method(1);
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error(), "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace qiv
