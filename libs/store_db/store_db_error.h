// StoreDbError: the error value of the store database layer. Each kind has one sentence;
// AppError maps WrongKey to DB_WRONG_KEY, GuardFailed to GUARD_FAILED, the rest to DB_ERROR.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// The factories fill this aggregate by position, so kind, text, step, expected and actual must
// keep this order. Factories that give two values leave the three numbers at 0.
struct StoreDbError {
  // A new kind also needs a case in message(): the switch has no default, so a kind without one
  // would yield an empty string.
  enum class Kind { WrongKey, BadKeyLiteral, Io, Sqlite, BadParam, ReadOnly, Refused, PageRefused, GuardFailed };

  Kind kind;
  std::string text;  // Io, Sqlite, BadParam, Refused, PageRefused
  std::uint64_t step = 0, expected = 0, actual = 0;  // GuardFailed

  static StoreDbError wrong_key() { return {Kind::WrongKey, {}}; }
  static StoreDbError bad_key_literal() { return {Kind::BadKeyLiteral, {}}; }
  static StoreDbError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static StoreDbError sqlite(std::string t) { return {Kind::Sqlite, std::move(t)}; }
  static StoreDbError bad_param(std::string t) { return {Kind::BadParam, std::move(t)}; }
  static StoreDbError read_only() { return {Kind::ReadOnly, {}}; }
  static StoreDbError refused(std::string t) { return {Kind::Refused, std::move(t)}; }
  static StoreDbError page_refused(std::string t) { return {Kind::PageRefused, std::move(t)}; }
  static StoreDbError guard_failed(std::uint64_t step, std::uint64_t expected, std::uint64_t actual) {
    return {Kind::GuardFailed, {}, step, expected, actual};
  }

  // The kind alone picks the sentence; text is appended just for the kinds that carry one.
  std::string message() const {
    switch (kind) {
      case Kind::WrongKey: return "database key is incorrect";
      case Kind::BadKeyLiteral: return "database key literal is malformed";
      case Kind::Io: return "database io error: " + text;
      case Kind::Sqlite: return "database error: " + text;
      case Kind::BadParam: return "unsupported SQL parameter: " + text;
      case Kind::ReadOnly: return "only reading is allowed here; changes go through a batch";
      case Kind::Refused: return "not accepted from a counter: " + text;
      case Kind::PageRefused: return "this statement is not allowed from the page: " + text;
      case Kind::GuardFailed:
        // Fixed order, separated by colons: guard_failed(2, 1, 0) gives "GUARD_FAILED:2:1:0".
        return "GUARD_FAILED:" + std::to_string(step) + ":" + std::to_string(expected) + ":" +
               std::to_string(actual);
    }
    // Reached when kind matches no case; it gives an empty string instead of running off the end
    // of the function.
    return {};
  }
};

}  // namespace qiv
