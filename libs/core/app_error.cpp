#include "libs/core/app_error.h"

namespace qiv {

AppError AppError::io(std::string text) { return {"IO_ERROR", "io error: " + text}; }

AppError AppError::database_locked() {
  return {"DATABASE_LOCKED", "the database is not open yet"};
}

AppError AppError::main_pc_only() { return {"MAIN_PC_ONLY", "This is done on the main PC"}; }

AppError AppError::not_available(std::string_view command) {
  return {"NOT_AVAILABLE", std::string(command) + " is not available in this build yet"};
}

nlohmann::ordered_json serialize_command_error(const AppError& error) {
  nlohmann::ordered_json j;
  j["code"] = error.code;
  j["message"] = error.message;
  return j;
}

}  // namespace qiv
