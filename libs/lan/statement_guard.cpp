#include "libs/lan/statement_guard.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

constexpr std::array<std::string_view, 6> kStarters = {"SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "WITH"};

// Schema changes, transactions, files and the encryption layer; whole words, upper case.
constexpr std::array<std::string_view, 20> kRefusedKeywords = {
    "DROP",     "EDIT",      "ALTER",     "BEGIN",       "ATTACH",         "DETACH",        "PRAGMA",
    "VACUUM",   "CREATE",    "COMMIT",    "REINDEX",     "ANALYZE",        "RELEASE",       "ROLLBACK",
    "READFILE", "SAVEPOINT", "WRITEFILE", "TRANSACTION", "LOAD_EXTENSION", "FTS3_TOKENIZER"};

// The hub's own bookkeeping and the credentials; whole names, lower case.
constexpr std::array<std::string_view, 3> kRefusedTables = {"lan_applied_requests", "device_credentials",
                                                            "_migrations"};

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

enum class TokenKind { Word, QuotedName, Semicolon, Other };

struct Token {
  TokenKind kind;
  std::string_view word;  // Word: as written
  std::string name;       // QuotedName: between the delimiters, a doubled delimiter as one
  std::string upper;      // Word: the full upper-case form, filled once tokenizing is done
};

constexpr std::size_t npos = std::string_view::npos;

// The position of the delimiter that closes the quoted text opening at `open`, where a
// doubled delimiter stands for one inside; npos when the text ends first.
std::size_t closing_delimiter(std::string_view sql, std::size_t open, char delimiter) {
  for (std::size_t i = open + 1;; i += 2) {
    i = sql.find(delimiter, i);
    if (i == npos || i + 1 >= sql.size() || sql[i + 1] != delimiter) return i;
  }
}

std::string undouble(std::string_view inner, char delimiter) {
  std::string name;
  name.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    name.push_back(inner[i]);
    if (inner[i] == delimiter) ++i;  // the second of the pair
  }
  return name;
}

bool continues_word(char32_t c) { return c == U'_' || c == U'$' || is_alphanumeric(c); }

// One pass, left to right; the first error ends it. Delimiters, comment marks and NUL are
// ASCII, and an ASCII byte is always a character of its own in UTF-8 (decode_utf8 never takes
// one into an ill-formed subpart), so those are looked for byte by byte.
Result<std::vector<Token>, GuardError> tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char after = i + 1 < sql.size() ? sql[i + 1] : '\0';
    switch (c) {
      case '\0':
        return err(GuardError::refused("a NUL character"));
      case '-':
        if (after == '-') {
          const std::size_t line_feed = sql.find('\n', i + 2);
          i = line_feed == npos ? sql.size() : line_feed + 1;
          continue;
        }
        break;
      case '/':
        if (after == '*') {
          // The "*" of the opening "/*" does not count towards the closing "*/".
          const std::size_t close = sql.find("*/", i + 2);
          if (close == npos) return err(GuardError::unterminated());
          i = close + 2;
          continue;
        }
        break;
      case '\'': {
        const std::size_t close = closing_delimiter(sql, i, c);
        if (close == npos) return err(GuardError::unterminated());
        tokens.push_back({TokenKind::Other, {}, {}, {}});
        i = close + 1;
        continue;
      }
      case '"':
      case '`': {
        const std::size_t close = closing_delimiter(sql, i, c);
        if (close == npos) return err(GuardError::unterminated());
        tokens.push_back({TokenKind::QuotedName, {}, undouble(sql.substr(i + 1, close - i - 1), c), {}});
        i = close + 1;
        continue;
      }
      case '[': {
        const std::size_t close = sql.find(']', i + 1);
        if (close == npos) return err(GuardError::unterminated());
        tokens.push_back({TokenKind::QuotedName, {}, std::string(sql.substr(i + 1, close - i - 1)), {}});
        i = close + 1;
        continue;
      }
      case ';':
        tokens.push_back({TokenKind::Semicolon, {}, {}, {}});
        ++i;
        continue;
      default:
        break;
    }
    std::size_t next = i;
    const char32_t character = decode_utf8(sql, next);
    if (is_white_space(character)) {
      i = next;
      continue;
    }
    if (character == U'_' || is_alphabetic(character)) {
      std::size_t end = next;
      while (end < sql.size()) {
        std::size_t following = end;
        if (!continues_word(decode_utf8(sql, following))) break;
        end = following;
      }
      tokens.push_back({TokenKind::Word, sql.substr(i, end - i), {}, {}});
      i = end;
      continue;
    }
    tokens.push_back({TokenKind::Other, {}, {}, {}});
    i = next;
  }
  return tokens;
}

bool is_word(const Token& t, std::string_view upper) { return t.kind == TokenKind::Word && t.upper == upper; }

// A refused keyword or prefix in a word, then a refused table in a word or quoted name.
std::optional<GuardError> refusal_in(const Token& t) {
  if (t.kind == TokenKind::Word) {
    if (one_of(t.upper, kRefusedKeywords) || t.upper.starts_with("SQLCIPHER") || t.upper.starts_with("SQLITE_")) {
      return GuardError::refused(t.upper);
    }
    std::string lower = to_lower_full(t.word);
    if (one_of(lower, kRefusedTables)) return GuardError::refused(std::move(lower));
  } else if (t.kind == TokenKind::QuotedName) {
    // Quoted, a keyword is only a name; the tables and the library's own are still refused.
    std::string lower = to_lower_full(t.name);
    if (one_of(lower, kRefusedTables) || lower.starts_with("sqlite_")) return GuardError::refused(std::move(lower));
  }
  return std::nullopt;
}

}  // namespace

Result<void, GuardError> check_counter_statement(std::string_view sql) {
  auto tokenized = tokenize(sql);
  if (!tokenized.ok()) return err(std::move(tokenized).error());
  std::vector<Token>& tokens = tokenized.value();

  if (tokens.empty()) return err(GuardError::empty());
  const auto is_semicolon = [](const Token& t) { return t.kind == TokenKind::Semicolon; };
  const auto first_semicolon = std::find_if(tokens.begin(), tokens.end(), is_semicolon);
  if (!std::all_of(first_semicolon, tokens.end(), is_semicolon)) return err(GuardError::multiple_statements());

  for (Token& t : tokens) {
    if (t.kind == TokenKind::Word) t.upper = to_upper_full(t.word);
  }
  const Token& first = tokens.front();
  if (first.kind == TokenKind::Semicolon) return err(GuardError::empty());
  if (first.kind != TokenKind::Word) return err(GuardError::starter("this"));
  if (!one_of(first.upper, kStarters)) return err(GuardError::starter(first.upper));

  // Every position is looked at before any single token is: INSERT OR REPLACE is refused as
  // such even when a refused name comes earlier.
  for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
    if ((is_word(tokens[k], "INSERT") || is_word(tokens[k], "UPDATE")) && is_word(tokens[k + 1], "OR") &&
        is_word(tokens[k + 2], "REPLACE")) {
      return err(GuardError::refused(tokens[k].upper + " OR REPLACE"));
    }
  }
  for (const Token& t : tokens) {
    if (auto refused = refusal_in(t)) return err(std::move(*refused));
  }
  return {};
}

}  // namespace qiv
