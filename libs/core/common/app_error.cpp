/*
 * Turns failures from the vault, database, sealing, printing, cloud and signed-code layers into
 * one shape: a code to branch on and a message to read. Typed errors go through the `from`
 * overloads, which pick the code from the error's kind and keep its own message. Refusals that
 * have no typed error behind them come from named factories with fixed codes. Raw SQLite, system
 * and JSON failures are first reduced to a typed error or a text, then take those same routes. The
 * functions share no state, so they can be called in any order, and serialize_command_error writes
 * the result as JSON.
 */
#include "libs/core/common/app_error.h"

#include "libs/core/common/signed_code_error.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {

AppError AppError::from(const VaultError& e) {
  // A malformed recovery code and a well-formed but incorrect one share a code; only the message
  // can tell them apart.
  bool code_error = e.kind == VaultError::Kind::RecoveryCodeFormat ||
                    e.kind == VaultError::Kind::RecoveryCodeIncorrect;
  return {code_error ? "WRONG_RECOVERY_CODE" : "VAULT_ERROR", e.message()};
}

AppError AppError::from(const StoreDbError& e) {
  // Kinds other than WrongKey and GuardFailed fall through to DB_ERROR, so a new kind lands there
  // until it is given a branch.
  const char* code = e.kind == StoreDbError::Kind::WrongKey      ? "DB_WRONG_KEY"
                     : e.kind == StoreDbError::Kind::GuardFailed ? "GUARD_FAILED"
                                                                 : "DB_ERROR";
  return {code, e.message()};
}

// Both kinds carry their detail in e.db, so it must be filled in whichever kind is set.
AppError AppError::from(const FileOpError& e) {
  switch (e.kind) {
    case FileOpError::Kind::Database: return from(e.db);
    // Only the text of the database error survives here. A WrongKey met during a migration is
    // reported as MIGRATION_FAILED, not DB_WRONG_KEY.
    case FileOpError::Kind::MigrationFailed: return migration_failed(e.db.message());
  }
  // Reached only by a kind value outside the cases above, which is then treated as a plain
  // database error.
  return from(e.db);
}

AppError AppError::from(const SealError& e) { return {"SECRETS_ERROR", e.message()}; }

AppError AppError::from(const PrintError& e) {
  // The starting value covers a kind that no case matches, so the code is never left unset.
  const char* code = "PRINT_FAILED";
  switch (e.kind) {
    case PrintError::Kind::Unsupported: code = "PRINT_UNSUPPORTED"; break;
    case PrintError::Kind::PrinterNotFound: code = "PRINTER_NOT_FOUND"; break;
    case PrintError::Kind::Rejected:
    case PrintError::Kind::NothingToPrint: code = "PRINT_FAILED"; break;
  }
  return {code, e.message()};
}

AppError AppError::from(const CloudError& e) {
  std::string code;
  switch (e.kind) {
    case CloudError::Kind::Offline: code = "CLOUD_OFFLINE"; break;
    case CloudError::Kind::Unauthorized: code = "CLOUD_UNAUTHORIZED"; break;
    case CloudError::Kind::DeviceInactive: code = "CLOUD_DEVICE_INACTIVE"; break;
    case CloudError::Kind::BadRows: code = "CLOUD_BAD_ROWS"; break;
    case CloudError::Kind::Server: code = "CLOUD_SERVER"; break;
    // From here the codes drop the CLOUD_ prefix: they describe the state of a transfer or client
    // rather than a failed exchange.
    case CloudError::Kind::AlreadyTaken: code = "ALREADY_TAKEN"; break;
    case CloudError::Kind::AlreadyReceiving: code = "ALREADY_RECEIVING"; break;
    case CloudError::Kind::NotReceiving: code = "NOT_RECEIVING"; break;
    // transfer_not_in_inbox uses this same code, so the code alone does not show whether the cloud
    // or the local inbox lacked the transfer.
    case CloudError::Kind::TransferNotFound: code = "TRANSFER_NOT_FOUND"; break;
    // The page decides on the cloud's refusal codes, so the code goes through as given.
    case CloudError::Kind::TransferRefused: code = e.code; break;
    case CloudError::Kind::ClientChanged: code = "CLIENT_CHANGED"; break;
  }
  // Moving the local string leaves `e` intact, because a refusal's code was copied out of it;
  // message() can still use every field.
  return {std::move(code), e.message()};
}

namespace {

// Builds the code as prefix plus suffix, so both kinds of signed code fail in the same three ways.
// An expired release gives ESCROW_RELEASE + _EXPIRED = ESCROW_RELEASE_EXPIRED. The sentence goes
// in front of the error's own message and must bring its own trailing separator.
AppError signed_code_error(const SignedCodeError& e, std::string_view prefix,
                           std::string_view sentence) {
  std::string code(prefix);
  switch (e.kind) {
    case SignedCodeError::Kind::MachineMismatch: code += "_WRONG_MACHINE"; break;
    case SignedCodeError::Kind::Expired: code += "_EXPIRED"; break;
    // Every other kind becomes _INVALID; the exact reason is left to the message.
    default: code += "_INVALID"; break;
  }
  return {std::move(code), std::string(sentence) + e.message()};
}

}  // namespace

AppError AppError::escrow_release(const SignedCodeError& e) {
  return signed_code_error(e, "ESCROW_RELEASE", "key-recovery release: ");
}

AppError AppError::reset_code(const SignedCodeError& e) {
  return signed_code_error(e, "RESET_CODE", "reset code: ");
}

// Adds the "io error: " lead-in itself, so callers pass the bare text.
AppError AppError::io(std::string text) { return {"IO_ERROR", "io error: " + text}; }

AppError AppError::database_locked() {
  return {"DATABASE_LOCKED", "the database is not open yet"};
}

AppError AppError::store_mismatch() {
  return {"STORE_MISMATCH", "this database belongs to a different store"};
}

AppError AppError::database_without_keystore() {
  return {"DATABASE_WITHOUT_KEYSTORE", "a database exists but its keystore is missing"};
}

AppError AppError::backup_invalid() {
  return {"BACKUP_INVALID", "this file is not a Quorvex backup, or it is damaged"};
}

AppError AppError::recovery_code_required() {
  return {"RECOVERY_CODE_REQUIRED",
          "this backup was made on another computer: enter the owner's recovery code to open it"};
}

AppError AppError::escrow_not_configured() {
  return {"ESCROW_NOT_CONFIGURED", "this build does not include the Kelvo key-recovery key"};
}

AppError AppError::escrow_not_enrolled() {
  return {"ESCROW_NOT_ENROLLED", "this backup was not enrolled with Kelvo key recovery"};
}

AppError AppError::escrow_not_requested() {
  return {"ESCROW_NOT_REQUESTED", "start a key-recovery request before pasting the release"};
}

AppError AppError::escrow_request_mismatch() {
  return {"ESCROW_REQUEST_MISMATCH",
          "this release does not match the request you started, or it is damaged"};
}

AppError AppError::cloud_backup_too_soon() {
  return {"CLOUD_BACKUP_TOO_SOON",
          "a manual backup was already made in this period; try again when the next one is "
          "allowed"};
}

AppError AppError::cloud_not_configured() {
  return {"CLOUD_NOT_CONFIGURED", "cloud backup is not set up in this build of the app"};
}

AppError AppError::cloud_restore_failed(std::string text) {
  return {"CLOUD_RESTORE_FAILED", "restore from the cloud failed: " + text};
}

AppError AppError::cloud_backup_empty() {
  return {"CLOUD_BACKUP_EMPTY", "the cloud holds no backup for this shop; nothing was changed"};
}

AppError AppError::reset_code_wrong_store() {
  return {"RESET_CODE_WRONG_STORE", "this reset code is for another store"};
}

// The message promises that nothing was changed, so this fits only failures that left the existing
// database as it was.
AppError AppError::migration_failed(std::string text) {
  return {"MIGRATION_FAILED",
          "the update could not upgrade the database (nothing was changed): " + text};
}

AppError AppError::main_pc_only() { return {"MAIN_PC_ONLY", "This is done on the main PC"}; }

AppError AppError::transfer_not_in_inbox() {
  return {"TRANSFER_NOT_FOUND", "this transfer is not in this branch's inbox"};
}

AppError AppError::transfer_already_received() {
  return {"TRANSFER_ALREADY_RECEIVED", "this transfer was already received"};
}

AppError AppError::transfer_not_received() {
  return {"TRANSFER_NOT_RECEIVED",
          "receive this transfer first: the cloud completion records the local receipt"};
}

AppError AppError::transfer_summary_mismatch() {
  return {"TRANSFER_SUMMARY_MISMATCH", "the receipt summary does not match the local receipt"};
}

AppError AppError::transfer_not_registered() {
  return {"TRANSFER_NOT_REGISTERED",
          "this transfer has not reached the cloud yet, so it can only be cancelled here"};
}

AppError AppError::cloud_not_linked() {
  return {"CLOUD_NOT_LINKED", "this computer is not linked to cloud backup"};
}

AppError AppError::fiscal_not_active() {
  return {"FISCAL_NOT_ACTIVE", "this shop does not report sales to a tax authority"};
}

AppError AppError::fiscal_token_missing() {
  return {"FISCAL_TOKEN_MISSING", "the tax-authority token is not set up on this computer"};
}

AppError AppError::fiscal_not_found() {
  return {"FISCAL_NOT_FOUND", "this fiscal submission does not exist"};
}

AppError AppError::fiscal_bad_state() {
  return {"FISCAL_BAD_STATE", "this fiscal submission is not in a state that allows this action"};
}

AppError AppError::tax_rules_invalid() {
  return {"TAX_RULES_INVALID", "the downloaded tax rulebook is not valid"};
}

AppError AppError::tax_rules_older() {
  return {"TAX_RULES_OLDER", "this tax rulebook is older than the one on this computer"};
}

AppError AppError::tax_rules_missing() {
  return {"TAX_RULES_MISSING", "this computer has no tax rulebook yet"};
}

// The text reaches the reader as given, with no lead-in, so it must be a complete sentence by
// itself.
AppError AppError::validation(std::string text) { return {"VALIDATION", std::move(text)}; }

nlohmann::ordered_json serialize_command_error(const AppError& error) {
  // ordered_json keeps insertion order, so "code" is written before "message".
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = error.code;
  j["message"] = error.message;
  return j;
}

// Goes through StoreDbError so that a raw SQLite result is sorted into the same codes as an error
// the store layer raised itself.
AppError wrap_db_error(int sqlite_code, std::string_view text) {
  return AppError::from(store_db_error_from_sqlite(sqlite_code, text));
}

std::string io_error_text(const std::error_code& ec) { return ec.message(); }

// what() normally holds the context given at the throw as well as the system's message, so this
// text can say more than the error_code overload.
std::string io_error_text(const std::system_error& e) { return e.what(); }

AppError app_error_from_io(const std::error_code& ec) { return AppError::io(io_error_text(ec)); }

AppError app_error_from_io(const std::system_error& e) { return AppError::io(io_error_text(e)); }

// JSON failures share IO_ERROR with system failures; only the text differs.
AppError app_error_from_json(const nlohmann::json::exception& e) { return AppError::io(e.what()); }

AppError app_error_from_json(std::string_view json_error_text) {
  return AppError::io(std::string(json_error_text));
}

AppError transfer_payload_error(const nlohmann::json::exception& e) {
  // The view points into the exception's own text, which stays alive through the call, and the
  // overload below copies it into a new string.
  return transfer_payload_error(std::string_view(e.what()));
}

AppError transfer_payload_error(std::string_view json_error_text) {
  // io adds its lead-in outside this one, so a payload error "X" reads "io error: incoming
  // transfer payload: X".
  return AppError::io("incoming transfer payload: " + std::string(json_error_text));
}

}  // namespace qiv
