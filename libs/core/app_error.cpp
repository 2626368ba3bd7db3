/*
 * Builds the AppError for each kind of failure, pairing a fixed code with a readable message. The
 * from overloads take the message from the source error unchanged and decide only the code, and
 * serialize_command_error turns the finished error into JSON.
 */
#include "libs/core/app_error.h"

namespace qiv {

AppError AppError::io(std::string text) { return {"IO_ERROR", "io error: " + text}; }

AppError AppError::from(const VaultError& e) {
  // A malformed recovery code and an incorrect one share a code; every other vault failure is
  // VAULT_ERROR.
  bool code_error = e.kind == VaultError::Kind::RecoveryCodeFormat ||
                    e.kind == VaultError::Kind::RecoveryCodeIncorrect;
  return {code_error ? "WRONG_RECOVERY_CODE" : "VAULT_ERROR", e.message()};
}

AppError AppError::from(const StoreDbError& e) {
  const char* code = e.kind == StoreDbError::Kind::WrongKey      ? "DB_WRONG_KEY"
                     : e.kind == StoreDbError::Kind::GuardFailed ? "GUARD_FAILED"
                                                                 : "DB_ERROR";
  return {code, e.message()};
}

AppError AppError::from(const SealError& e) { return {"SECRETS_ERROR", e.message()}; }

AppError AppError::database_locked() {
  return {"DATABASE_LOCKED", "the database is not open yet"};
}

AppError AppError::main_pc_only() { return {"MAIN_PC_ONLY", "This is done on the main PC"}; }

AppError AppError::not_available(std::string_view command) {
  return {"NOT_AVAILABLE", std::string(command) + " is not available in this build yet"};
}

nlohmann::ordered_json serialize_command_error(const AppError& error) {
  nlohmann::ordered_json j;
  // ordered_json keeps the order of insertion, so these two assignments fix the order of the
  // members.
  j["code"] = error.code;
  j["message"] = error.message;
  return j;
}

}  // namespace qiv
