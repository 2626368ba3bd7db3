// AppError: the one error type of the native side. Every fallible operation of the core and
// every command answers a value or an AppError; a failed command crosses the channel as its
// CommandError {"code","message"}.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "libs/core/seal_error.h"
#include "libs/core/vault_error.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

struct AppError {
  std::string code;
  std::string message;

  static AppError io(std::string text);
  static AppError from(const VaultError& e);
  static AppError from(const StoreDbError& e);
  static AppError from(const SealError& e);
  static AppError database_locked();
  static AppError main_pc_only();
  // Temporary answer of commands whose subsystem is not in this build yet.
  static AppError not_available(std::string_view command);
};

// {"code": ..., "message": ...}, in that order and nothing more.
nlohmann::ordered_json serialize_command_error(const AppError& error);

}  // namespace qiv
