#include "libs/lan/statement_guard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qiv {
namespace {

using namespace std::string_literals;

// "" when the statement passes, else the refusal's message.
std::string verdict(std::string_view sql) {
  auto r = check_counter_statement(sql);
  return r.ok() ? std::string() : r.error().message();
}

std::string refused(std::string_view name) { return std::string(name) + " is not accepted from a counter"; }
std::string starter(std::string_view word) { return std::string(word) + " statements are not accepted from a counter"; }
const std::string kEmpty = "empty statement";
const std::string kUnterminated = "unterminated string, identifier or comment";
const std::string kMultiple = "only one statement may be sent at a time";

TEST(StatementGuard, Table) {
  struct Case {
    std::string sql;
    std::string expected;  // "" = passes
  };
  const std::vector<Case> cases = {
      // Empty texts, trailing semicolons.
      {"", kEmpty},
      {" \t\r\n", kEmpty},
      {"\u3000\u00a0", kEmpty},
      {";", kEmpty},
      {" ; ;;", kEmpty},
      {"-- only a comment", kEmpty},
      {"SELECT 1;", ""},
      {"SELECT 1 ; ;\n ", ""},
      // One statement only; separators inside literals, names and comments are not separators.
      {"SELECT 1; SELECT 2", kMultiple},
      {";SELECT 1", kMultiple},
      {"DROP TABLE a; DROP TABLE b", kMultiple},
      {"SELECT ';'", ""},
      {"SELECT 1 AS \"a;b\"", ""},
      {"SELECT 1 AS `a;b`", ""},
      {"SELECT 1 AS [a;b]", ""},
      {"SELECT 1 /* ; */", ""},
      {"SELECT 1 -- ;", ""},
      {"SELECT 1 -- ;\n; ", ""},
      {"SELECT 1 -- x\n; SELECT 2", kMultiple},
      // Literals, quoted names, comments: closed or not.
      {"SELECT 'it''s'", ""},
      {"SELECT \"a\"\"b\", `c``d`", ""},
      {"SELECT 'open", kUnterminated},
      {"SELECT 'ends in a doubled quote''", kUnterminated},
      {"SELECT \"open", kUnterminated},
      {"SELECT `open", kUnterminated},
      {"SELECT [open", kUnterminated},
      {"SELECT [a]]", ""},  // no escape in brackets: "]" closes, the second is an other token
      {"SELECT 1 /* open", kUnterminated},
      {"SELECT 1 /*/", kUnterminated},  // the opening "*" does not close
      {"SELECT 1 /**/", ""},
      {"SELECT 1 /* a */ */", ""},
      {"SELECT 1 -- no line feed at the end", ""},
      {"DROP 'open", kUnterminated},  // tokenizing ends before any check
      // The first word decides the statement kind.
      {"pragma table_info(x)", starter("PRAGMA")},
      {"PrAgMa key = 'x'", starter("PRAGMA")},
      {"REPLACE INTO t VALUES (1)", starter("REPLACE")},
      {"(SELECT 1)", starter("this")},
      {"'a'", starter("this")},
      {"\"products\"", starter("this")},
      {"select 1", ""},
      {"Select 1", ""},
      {"With x AS (SELECT 1) SELECT * FROM x", ""},
      {"VALUES (1), (2)", ""},
      {"DELETE FROM held_carts WHERE id = ?1", ""},
      {"UPDATE products SET name = ?1 WHERE id = ?2", ""},
      {"INSERT INTO sales (id) VALUES ($1)", ""},
      {"explain SELECT 1", starter("EXPLAIN")},
      {"PRAGMA insert or replace", starter("PRAGMA")},  // the kind is checked first
      // INSERT/UPDATE OR REPLACE, over the whole statement before any single word.
      {"insert or replace into t values (1)", refused("INSERT OR REPLACE")},
      {"Insert Or Replace INTO t VALUES (1)", refused("INSERT OR REPLACE")},
      {"UPDATE or REPLACE t SET a = 1", refused("UPDATE OR REPLACE")},
      {"SELECT drop, insert or replace", refused("INSERT OR REPLACE")},
      {"INSERT OR IGNORE INTO t VALUES (1)", ""},
      {"INSERT OR ROLLBACK INTO t VALUES (1)", refused("ROLLBACK")},
      {"INSERT INTO t VALUES (1) ON CONFLICT(id) DO UPDATE SET a = 1", ""},
      {"INSERT OR (REPLACE) INTO t VALUES (1)", ""},  // not three words in a row
      // Refused tables, as words and as quoted names.
      {"SELECT * FROM Device_Credentials", refused("device_credentials")},
      {"SELECT * FROM [device_credentials]", refused("device_credentials")},
      {"SELECT * FROM \"DEVICE_CREDENTIALS\"", refused("device_credentials")},
      {"SELECT * FROM `lan_applied_requests`", refused("lan_applied_requests")},
      {"DELETE FROM _migrations", refused("_migrations")},
      {"SELECT * FROM sqlite_master", refused("SQLITE_MASTER")},
      {"SELECT * FROM \"sqlite_master\"", refused("sqlite_master")},
      {"SELECT * FROM t WHERE x IN (SELECT secret_sha256 FROM device_credentials)", refused("device_credentials")},
      {"SELECT * FROM \"device_credentials_x\"", ""},
      {"SELECT \"sqlite\" FROM t", ""},
      {"SELECT \"drop\", [pragma], `begin` FROM t", ""},  // keywords are only names when quoted
      {"SELECT \"sqlcipher_export\"", ""},
      // Functions and prefixes.
      {"SELECT sqlcipher_export('x')", refused("SQLCIPHER_EXPORT")},
      {"SELECT sqlcipher", refused("SQLCIPHER")},
      {"SELECT load_extension('x')", refused("LOAD_EXTENSION")},
      {"SELECT fts3_tokenizer('x')", refused("FTS3_TOKENIZER")},
      {"SELECT readfile('x'), 1", refused("READFILE")},
      {"SELECT sqlite_version()", refused("SQLITE_VERSION")},
      {"SELECT sqlite()", ""},
      // Words that only contain a keyword.
      {"SELECT created_at, dropped, begin_at, pragmatic FROM t", ""},
      {"SELECT edit FROM t", refused("EDIT")},
      {"UPDATE t SET a = 1 WHERE 1 = (SELECT commit)", refused("COMMIT")},
      // NUL.
      {"SELECT 1\0"s, refused("a NUL character")},
      {"\0SELECT 1"s, refused("a NUL character")},
      {"DROP TABLE x\0"s, refused("a NUL character")},
      {"SELECT '\0'"s, ""},
      {"SELECT \"\0\""s, ""},
      {"SELECT `\0`"s, ""},
      {"SELECT [\0]"s, ""},
      {"SELECT 1 /* \0 */"s, ""},
      {"SELECT 1 -- \0"s, ""},
      // Parameters and dollar signs.
      {"SELECT $1, ?2, :name, @v", ""},
      {"SELECT a$b FROM t", ""},
      // Attempts to slip a name or keyword past the guard.
      {"SELECT * FROM main.\"device_credentials\"", refused("device_credentials")},
      {"SELECT * FROM [sqlite_master]", refused("sqlite_master")},
      {"SELECT * FROM \"SQLITE_MASTER\"", refused("sqlite_master")},
      {"SELECT * FROM \"sqlite_sequence\"", refused("sqlite_sequence")},
      {"SELECT * FROM sqlite_schema", refused("SQLITE_SCHEMA")},
      {"SELECT * FROM Sqlite_Master", refused("SQLITE_MASTER")},
      {"SELECT * FROM \u017fqlite_master", refused("SQLITE_MASTER")},  // long s upper-cases to S
      {"SELECT beg\u0131n", refused("BEGIN")},                        // dotless i upper-cases to I
      {"SELECT SqlCipher_Export('x')", refused("SQLCIPHER_EXPORT")},
      {"SELECT $drop", refused("DROP")},
      {"SELECT x$drop", ""},
      {"SELECT \u00e9dit FROM t", ""},
      {"SELECT 1drop", refused("DROP")},             // a digit starts no word
      {"SELECT drop\u0301", refused("DROP")},        // a combining mark that is not Alphabetic ends the word
      {"SELECT \u06a9\u0627\u0644\u0645, \u6f22 FROM t", ""},
      {"\u3000SELECT\u30001\u3000", ""},
      {"insert/**/or/**/replace INTO t VALUES (1)", refused("INSERT OR REPLACE")},
      {"PRA/**/GMA x", starter("PRA")},
      {"SELECT 1 AS PRA/**/GMA", ""},  // two words here; the database refuses the syntax
      {"SELECT 1 \xFF\xFE drop", refused("DROP")},
      {"SELECT 'a' \xC0 FROM t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.sql), c.expected) << c.sql;
}

// A small seeded generator: the same statements on every run and every machine (the engine's
// raw output only, no library distribution).
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return engine_() % n; }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& list) { return list[below(N)]; }

 private:
  std::mt19937 engine_;
};

// Fragments that never make a statement refused, whatever surrounds them with spaces.
const std::array<std::string, 33> kHarmless = {
    "a", "created_at", "dropped", "begin_at", "x$drop", "\u00e9dit", "\u06a9\u0627\u0644\u0645", "\u6f22\u5b57",
    "_x1", "1", "2.5", "+", "-", "*", "(", ")", ",", "=", "?1", "$1", ":p",
    "'DROP TABLE x; --'", "'it''s'", "'\0'"s, "'sqlite_master'", "\"DROP\"", "\"a\"\"b\"", "`PRAGMA`",
    "[BEGIN]", "\"x\0y\""s, "/* DROP; */", "-- PRAGMA ;\n", "/* \0 */"s};

const std::array<std::string, 9> kKeywords = {"drop", "pragma", "attach", "begin", "savepoint",
                                              "sqlite_master", "sqlcipher_export", "load_extension", "commit"};

// A refused keyword in random letter case, sometimes with a letter that only upper-cases to
// the ASCII one.
std::string disguised(Gen& gen, const std::string& keyword) {
  std::string out;
  for (char c : keyword) {
    if (c == 's' && gen.one_in(4)) {
      out += "\u017f";
    } else if (c == 'i' && gen.one_in(4)) {
      out += "\u0131";
    } else {
      out.push_back(gen.one_in(2) && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
  }
  return out;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p + " ";
  return out;
}

TEST(StatementGuard, SplicedKeywordIsAlwaysRefused) {
  Gen gen(20240611);
  for (int n = 0; n < 3000; ++n) {
    std::vector<std::string> parts = {"SELECT"};
    const std::size_t count = 1 + gen.below(12);
    for (std::size_t k = 0; k < count; ++k) parts.push_back(gen.pick(kHarmless));
    std::string tail = gen.one_in(3) ? ";" : gen.one_in(3) ? "; ;" : "";
    const std::string clean = join(parts) + tail;
    ASSERT_EQ(verdict(clean), "") << clean;

    const std::string& keyword = gen.pick(kKeywords);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(1 + gen.below(count + 1)), disguised(gen, keyword));
    const std::string spliced = join(parts) + tail;
    EXPECT_EQ(verdict(spliced), refused(upper_ascii(keyword))) << spliced;
  }
}

TEST(StatementGuard, AnyTextGivesTheSameAnswerTwice) {
  const std::array<std::string, 24> pieces = {
      "SELECT", "insert", "or", "replace", "drop", "'", "\"", "`", "[", "]", "/*", "*/", "*", "/", "--", "\n",
      "\0"s, ";", "\xFF", "\xE0\x80", "\u017fqlite_x", "device_credentials", "\u3000", "\u03a3"};
  Gen gen(7);
  for (int n = 0; n < 3000; ++n) {
    std::string sql;
    const std::size_t count = gen.below(16);
    for (std::size_t k = 0; k < count; ++k) {
      sql += gen.pick(pieces);
      if (gen.one_in(2)) sql += gen.one_in(2) ? " " : gen.pick(kHarmless);
    }
    auto first = check_counter_statement(sql);
    auto second = check_counter_statement(sql);
    ASSERT_EQ(first.ok(), second.ok()) << sql;
    if (!first.ok()) {
      EXPECT_EQ(first.error().kind, second.error().kind) << sql;
      EXPECT_EQ(first.error().message(), second.error().message()) << sql;
    }
  }
}

}  // namespace
}  // namespace qiv
