#include "libs/lan/statement_guard.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
constexpr std::array<std::string_view, 2> kRefusedPrefixes = {"SQLCIPHER", "SQLITE_"};

// The hub's own bookkeeping and the credentials; whole names, lower case.
constexpr std::array<std::string_view, 3> kRefusedTables = {"lan_applied_requests", "device_credentials",
                                                            "_migrations"};
constexpr std::string_view kLibraryPrefix = "sqlite_";

constexpr std::size_t npos = std::string_view::npos;

enum class TokenKind { Word, QuotedName, Semicolon, Other };

// Words and quoted names point into the statement, which outlives the token list.
struct Token {
  TokenKind kind;
  bool ascii = true;               // Word, QuotedName: only ASCII bytes
  char delimiter = '\0';           // QuotedName: '"' or '`' (a doubled one stands for one), '\0' for [...]
  std::string_view text = {};      // Word: as written; QuotedName: between the delimiters, as written
  std::uint32_t upper_index = 0;   // Word that is not ASCII: where its full upper-case form is kept
};

// Full case forms are compared exactly. A word made only of ASCII has ASCII forms, so it is
// compared folding ASCII letters, without building the whole form.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// No keyword, prefix or table name is longer than this.
constexpr std::size_t kLongestName = 20;

// The first kLongestName characters of an ASCII word folded by `fold`: enough to compare it
// with every name and prefix the guard looks for.
struct FoldedHead {
  std::array<char, kLongestName> chars;
  std::size_t size;

  FoldedHead(std::string_view text, char (*fold)(char)) : size(std::min(text.size(), kLongestName)) {
    for (std::size_t i = 0; i < size; ++i) chars[i] = fold(text[i]);
  }
  std::string_view view() const { return {chars.data(), size}; }
};

bool folded_starts_with(std::string_view text, std::string_view prefix, char (*fold)(char)) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (fold(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool folded_equals(std::string_view text, std::string_view form, char (*fold)(char)) {
  return text.size() == form.size() && folded_starts_with(text, form, fold);
}

// The full upper-case forms of the statement's words that are not ASCII.
using UpperForms = std::vector<std::string>;

bool is_word(const Token& t, const UpperForms& uppers, std::string_view upper) {
  if (t.kind != TokenKind::Word) return false;
  return t.ascii ? folded_equals(t.text, upper, ascii_upper) : uppers[t.upper_index] == upper;
}

std::string upper_form(const Token& t, const UpperForms& uppers) {
  return t.ascii ? to_upper_full(t.text) : uppers[t.upper_index];
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// For each length, the first letters of the refused keywords of that length: most words of a
// statement are ruled out by this alone, before any comparison.
constexpr std::array<std::uint32_t, kLongestName + 1> kKeywordShapes = [] {
  std::array<std::uint32_t, kLongestName + 1> shapes{};
  for (std::string_view keyword : kRefusedKeywords) shapes[keyword.size()] |= 1u << (keyword[0] - 'A');
  return shapes;
}();

bool is_refused_keyword(std::string_view upper) {
  if (upper.empty() || upper.size() > kLongestName || upper[0] < 'A' || upper[0] > 'Z') return false;
  if (((kKeywordShapes[upper.size()] >> (upper[0] - 'A')) & 1u) == 0) return false;
  return one_of(upper, kRefusedKeywords);
}

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// The position of the delimiter that closes the quoted text opening at `open`, where a
// doubled delimiter stands for one inside; npos when the text ends first.
std::size_t closing_delimiter(std::string_view sql, std::size_t open, char delimiter) {
  for (std::size_t i = open + 1;; i += 2) {
    i = sql.find(delimiter, i);
    if (i == npos || i + 1 >= sql.size() || sql[i + 1] != delimiter) return i;
  }
}

// A quoted name with its escapes resolved.
std::string quoted_name(const Token& t) {
  std::string name;
  name.reserve(t.text.size());
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    name.push_back(t.text[i]);
    if (t.delimiter != '\0' && t.text[i] == t.delimiter) ++i;  // the second of the pair
  }
  return name;
}

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool continues_word(char32_t c) { return c == U'_' || c == U'$' || is_alphanumeric(c); }

// One pass, left to right; the first error ends it. Delimiters, comment marks and NUL are
// ASCII, and an ASCII byte is always a character of its own in UTF-8 (decode_utf8 never takes
// one into an ill-formed subpart), so those are looked for byte by byte.
Result<std::vector<Token>, GuardError> tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  tokens.reserve(std::min<std::size_t>(sql.size() / 4 + 1, 1024));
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
        tokens.push_back({TokenKind::Other});
        i = close + 1;
        continue;
      }
      case '"':
      case '`':
      case '[': {
        const std::size_t close = c == '[' ? sql.find(']', i + 1) : closing_delimiter(sql, i, c);
        if (close == npos) return err(GuardError::unterminated());
        const std::string_view inner = sql.substr(i + 1, close - i - 1);
        tokens.push_back({TokenKind::QuotedName, is_ascii_text(inner), c == '[' ? '\0' : c, inner});
        i = close + 1;
        continue;
      }
      case ';':
        tokens.push_back({TokenKind::Semicolon});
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
      bool ascii = character < 0x80;
      std::size_t end = next;
      while (end < sql.size()) {
        std::size_t following = end;
        const char32_t k = decode_utf8(sql, following);
        if (!continues_word(k)) break;
        ascii = ascii && k < 0x80;
        end = following;
      }
      tokens.push_back({TokenKind::Word, ascii, '\0', sql.substr(i, end - i)});
      i = end;
      continue;
    }
    tokens.push_back({TokenKind::Other});
    i = next;
  }
  return tokens;
}

// A refused keyword or prefix in a word, then a refused table in a word or quoted name.
std::optional<GuardError> refusal_in(const Token& t, const UpperForms& uppers) {
  if (t.kind == TokenKind::Word) {
    if (t.ascii) {
      const FoldedHead upper(t.text, ascii_upper);
      if ((t.text.size() <= kLongestName && is_refused_keyword(upper.view())) ||
          starts_with_any(upper.view(), kRefusedPrefixes)) {
        return GuardError::refused(to_upper_full(t.text));
      }
      if (t.text.size() <= kLongestName) {
        const FoldedHead lower(t.text, ascii_lower);
        if (one_of(lower.view(), kRefusedTables)) return GuardError::refused(std::string(lower.view()));
      }
      return std::nullopt;
    }
    const std::string& upper = uppers[t.upper_index];
    if (is_refused_keyword(upper) || starts_with_any(upper, kRefusedPrefixes)) {
      return GuardError::refused(upper);
    }
    std::string lower = to_lower_full(t.text);
    if (one_of(lower, kRefusedTables)) return GuardError::refused(std::move(lower));
  } else if (t.kind == TokenKind::QuotedName) {
    // Quoted, a keyword is only a name; the tables and the library's own are still refused.
    const bool escaped = t.delimiter != '\0' && t.text.find(t.delimiter) != npos;
    if (t.ascii && !escaped) {
      const FoldedHead lower(t.text, ascii_lower);
      if ((t.text.size() <= kLongestName && one_of(lower.view(), kRefusedTables)) ||
          lower.view().starts_with(kLibraryPrefix)) {
        return GuardError::refused(to_lower_full(t.text));
      }
      return std::nullopt;
    }
    std::string lower = to_lower_full(quoted_name(t));
    if (one_of(lower, kRefusedTables) || lower.starts_with(kLibraryPrefix)) return GuardError::refused(std::move(lower));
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

  UpperForms uppers;
  for (Token& t : tokens) {
    if (t.kind != TokenKind::Word || t.ascii) continue;
    t.upper_index = static_cast<std::uint32_t>(uppers.size());
    uppers.push_back(to_upper_full(t.text));
  }
  const Token& first = tokens.front();
  if (first.kind == TokenKind::Semicolon) return err(GuardError::empty());
  if (first.kind != TokenKind::Word) return err(GuardError::starter("this"));
  if (!std::any_of(kStarters.begin(), kStarters.end(), [&](std::string_view s) { return is_word(first, uppers, s); })) {
    return err(GuardError::starter(upper_form(first, uppers)));
  }

  // Every position is looked at before any single token is: INSERT OR REPLACE is refused as
  // such even when a refused name comes earlier.
  for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
    if (is_word(tokens[k + 1], uppers, "OR") && is_word(tokens[k + 2], uppers, "REPLACE") &&
        (is_word(tokens[k], uppers, "INSERT") || is_word(tokens[k], uppers, "UPDATE"))) {
      return err(GuardError::refused(upper_form(tokens[k], uppers) + " OR REPLACE"));
    }
  }
  for (const Token& t : tokens) {
    if (auto refused = refusal_in(t, uppers)) return err(std::move(*refused));
  }
  return {};
}

}  // namespace qiv
