/*
 * Answers two questions about SQL text by scanning characters, without a parser. Both checks start
 * from skip_trivia, which returns the index where blanks and comments stop: is_transaction_control
 * reads the word at that index, and is_statement_trailer asks whether the index has reached the
 * end.
 */
#include "libs/store_db/statement_text.h"

#include <array>
#include <cstddef>

namespace qiv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

// Index of the first character after blanks, ";" (when `semicolons`) and comments.
std::size_t skip_trivia(std::string_view s, bool semicolons) {
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c) || (semicolons && c == ';')) {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      // The newline is consumed too: in "-- a\nX" it is found at 4 and scanning resumes at 5, on
      // the X.
      std::size_t end = s.find('\n', i + 2);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_transaction_control(std::string_view statement) {
  std::size_t i = skip_trivia(statement, false);
  std::size_t j = i;
  while (j < statement.size()) {
    char c = ascii_lower(statement[j]);
    // Digits and underscores belong to the word, so "end_2" is read whole and does not match
    // "end".
    if (!((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'))) break;
    ++j;
  }
  std::string_view word = statement.substr(i, j - i);
  static constexpr std::array<std::string_view, 6> kWords = {"begin", "commit", "end", "rollback",
                                                             "savepoint", "release"};
  for (std::string_view w : kWords) {
    // Equal lengths keep word[k] in range below.
    if (word.size() != w.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < w.size() && same; ++k) same = ascii_lower(word[k]) == w[k];
    if (same) return true;
  }
  return false;
}

bool is_statement_trailer(std::string_view text) { return skip_trivia(text, true) == text.size(); }

}  // namespace qiv
