// AppError: the one error type of the native side. Every fallible operation of the core and
// every command answers a value or an AppError; a failed command crosses the channel as its
// CommandError {"code","message"}. The code is what the page keys its texts and decisions
// on; the message is one English sentence for people and for the log.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_error.h"
#include "libs/core/common/print_error.h"
#include "libs/core/common/seal_error.h"
#include "libs/core/common/vault_error.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

struct SignedCodeError;  // libs/core/common/signed_code_error.h
struct FileOpError;      // libs/store_db/database_file_ops.h

struct AppError {
  std::string code;
  std::string message;

  // Wrapped errors: the kind picks the code, the sentence is the wrapped error's own.
  static AppError from(const VaultError& e);
  static AppError from(const StoreDbError& e);
  static AppError from(const SealError& e);
  static AppError from(const PrintError& e);
  static AppError from(const CloudError& e);
  // A whole-file database operation (export, preparing an incoming file): its database error,
  // IO_ERROR with the system's text, or MIGRATION_FAILED with the runner's sentence.
  static AppError from(const FileOpError& e);
  // A maker-signed key release that was refused ("key-recovery release: ...").
  static AppError escrow_release(const SignedCodeError& e);
  // A maker-signed reset code that was refused ("reset code: ...").
  static AppError reset_code(const SignedCodeError& e);

  static AppError io(std::string text);
  static AppError database_locked();
  static AppError store_mismatch();
  static AppError database_without_keystore();
  static AppError backup_invalid();
  static AppError recovery_code_required();
  static AppError escrow_not_configured();
  static AppError escrow_not_enrolled();
  static AppError escrow_not_requested();
  static AppError escrow_request_mismatch();
  static AppError cloud_backup_too_soon();
  static AppError cloud_not_configured();
  static AppError cloud_restore_failed(std::string text);
  // The cloud's copy of the store holds no row at all: a restore would leave an empty store.
  static AppError cloud_backup_empty();
  static AppError reset_code_wrong_store();
  static AppError migration_failed(std::string text);
  static AppError main_pc_only();
  // The local inbox does not hold the transfer (the cloud's own "not found" comes through
  // from(CloudError) with the same code).
  static AppError transfer_not_in_inbox();
  static AppError transfer_already_received();
  static AppError transfer_not_received();
  static AppError transfer_summary_mismatch();
  static AppError transfer_not_registered();
  static AppError cloud_not_linked();
  static AppError fiscal_not_active();
  static AppError fiscal_token_missing();
  static AppError fiscal_not_found();
  static AppError fiscal_bad_state();
  static AppError tax_rules_invalid();
  static AppError tax_rules_older();
  static AppError tax_rules_missing();
  // A value the caller gave that cannot be used; the text says which and why.
  static AppError validation(std::string text);
  // An error from the main PC is made only by app_error_from_lan (lan_error.h), which checks
  // the code it keeps.
};

inline const std::string& error_code(const AppError& error) { return error.code; }
inline void fmt_app_error(const AppError& error, std::string& sink) { sink += error.message; }

// {"code": ..., "message": ...}, in that order and nothing more.
nlohmann::ordered_json serialize_command_error(const AppError& error);

// A failure the database library answered (its result code and text), as the store database
// layer maps it: DB_WRONG_KEY, DB_ERROR, ...
AppError wrap_db_error(int sqlite_code, std::string_view text);

// The text of an I/O failure, for callers that keep it in an error of their own.
std::string io_error_text(const std::error_code& ec);
std::string io_error_text(const std::system_error& e);

// IO_ERROR "io error: <text>" from an I/O failure.
AppError app_error_from_io(const std::error_code& ec);
AppError app_error_from_io(const std::system_error& e);

// IO_ERROR "io error: <text>" from a JSON reading or writing failure: the library's exception
// or the message a record reader answered.
AppError app_error_from_json(const nlohmann::json::exception& e);
AppError app_error_from_json(std::string_view json_error_text);

// IO_ERROR "io error: incoming transfer payload: <JSON error text>".
AppError transfer_payload_error(const nlohmann::json::exception& e);
AppError transfer_payload_error(std::string_view json_error_text);

}  // namespace qiv
