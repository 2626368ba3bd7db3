// The first check on a counter's SQL, before the main PC locks its database: a cheap lexical
// filter that lets through exactly one plain read or row write naming none of the objects and
// keywords a counter must never touch. It does not parse SQL; the counter authorizer of the
// store database still judges every statement that passes (the second, exact line).
//
// The text is read as Unicode characters (ill-formed bytes as U+FFFD) and cut into words,
// quoted names, semicolons and other tokens; names and keywords are compared on their full
// Unicode case mappings, so a letter that only upper-cases to an ASCII one ("ſ", "ı") cannot
// slip a keyword past it. Pure: no state, no database, any thread.
#pragma once

#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

struct GuardError {
  enum class Kind { Empty, Unterminated, MultipleStatements, Starter, Refused };

  Kind kind;
  std::string text;  // Starter: the word; Refused: the name

  static GuardError empty() { return {Kind::Empty, {}}; }
  static GuardError unterminated() { return {Kind::Unterminated, {}}; }
  static GuardError multiple_statements() { return {Kind::MultipleStatements, {}}; }
  static GuardError starter(std::string word) { return {Kind::Starter, std::move(word)}; }
  static GuardError refused(std::string name) { return {Kind::Refused, std::move(name)}; }

  // The sentence the counter is answered with (after "Not accepted from a counter: ").
  std::string message() const {
    switch (kind) {
      case Kind::Empty: return "empty statement";
      case Kind::Unterminated: return "unterminated string, identifier or comment";
      case Kind::MultipleStatements: return "only one statement may be sent at a time";
      case Kind::Starter: return text + " statements are not accepted from a counter";
      case Kind::Refused: return text + " is not accepted from a counter";
    }
    return {};
  }
};

// Nothing when the statement may go on to the database; otherwise the first reason found.
Result<void, GuardError> check_counter_statement(std::string_view sql);

}  // namespace qiv
