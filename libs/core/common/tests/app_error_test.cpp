/*
 * Checks how failures become the code and message pair that is serialised as JSON. A table of
 * AppError values, built by factories and by from() on narrower error types, is compared with
 * exact JSON text, and each value must also agree with error_code and fmt_app_error. Further tests
 * convert system, JSON and LAN failures. A LAN code is free text, so it has to pass a shape rule
 * and fit in a process-wide set of 256 codes. The test that fills this set does so in a child
 * process, which leaves the set of the other tests alone.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "libs/core/common/app_error.h"
#include "libs/core/common/lan_error.h"
#include "libs/core/common/signed_code_error.h"
#include "libs/store_db/database_file_ops.h"

namespace qiv {
namespace {

// Compares errors as compact text instead of as parsed JSON, so an extra field, a changed key
// order or added whitespace would fail a row as surely as a wrong code.
std::string command_error_text(const AppError& e) { return serialize_command_error(e).dump(); }

// One error and the exact JSON it must serialise to. The pointers are not owned: they refer to
// string literals, which live as long as the program.
struct ErrorRow {
  // Printed when a row fails, since the loop reports the same source position for all rows.
  const char* what;
  // Held by value, so a row stays valid after the narrower error it was built from is gone.
  AppError error;
  // The full object, code first and then message, with no spaces between the tokens.
  const char* text;
};

// Every variant of the shared error type, the wrapped ones once per code their kinds give.
TEST(AppErrorTest, EveryRowGivesItsCommandError) {
  // Different errors may share a code and differ in their message: TRANSFER_NOT_FOUND comes both
  // from the cloud and from the local inbox. The reverse also holds: SignedCodeError::expired()
  // becomes ESCROW_RELEASE_EXPIRED through escrow_release and RESET_CODE_EXPIRED through
  // reset_code, each with its own prefix before the same sentence. Wrapped errors keep the inner
  // prefix, so a failed migration over a database error reads "...(nothing was changed): database
  // error: 0007: syntax error". SQLITE_NOTADB is the exception that drops the library's text and
  // gives the wrong-key error.
  const std::vector<ErrorRow> rows = {
      {"vault: wrong code", AppError::from(VaultError::recovery_code_incorrect()),
       R"j({"code":"WRONG_RECOVERY_CODE","message":"recovery code is incorrect"})j"},
      {"vault: code format", AppError::from(VaultError::recovery_code_format()),
       R"j({"code":"WRONG_RECOVERY_CODE","message":"recovery code format is invalid"})j"},
      {"vault: other", AppError::from(VaultError::not_found()),
       R"j({"code":"VAULT_ERROR","message":"keystore not found"})j"},
      {"db: wrong key", AppError::from(StoreDbError::wrong_key()),
       R"j({"code":"DB_WRONG_KEY","message":"database key is incorrect"})j"},
      {"db: guard", AppError::from(StoreDbError::guard_failed(2, 1, 0)),
       R"j({"code":"GUARD_FAILED","message":"GUARD_FAILED:2:1:0"})j"},
      {"db: other", AppError::from(StoreDbError::sqlite("no such table: x")),
       R"j({"code":"DB_ERROR","message":"database error: no such table: x"})j"},
      {"db: refused from the page", AppError::from(StoreDbError::page_refused("not authorized to use function: readfile")),
       R"j({"code":"DB_ERROR","message":"this statement is not allowed from the page: not authorized to use function: readfile"})j"},
      {"seal", AppError::from(SealError::wrong_passphrase()),
       R"j({"code":"SECRETS_ERROR","message":"wrong passphrase or corrupted data"})j"},
      {"io", AppError::io("disk full"), R"j({"code":"IO_ERROR","message":"io error: disk full"})j"},
      {"db library: not a database", wrap_db_error(SQLITE_NOTADB, "file is not a database"),
       R"j({"code":"DB_WRONG_KEY","message":"database key is incorrect"})j"},
      {"no connection", AppError::database_locked(),
       R"j({"code":"DATABASE_LOCKED","message":"the database is not open yet"})j"},
      {"other store", AppError::store_mismatch(),
       R"j({"code":"STORE_MISMATCH","message":"this database belongs to a different store"})j"},
      {"no keystore", AppError::database_without_keystore(),
       R"j({"code":"DATABASE_WITHOUT_KEYSTORE","message":"a database exists but its keystore is missing"})j"},
      {"print: unsupported", AppError::from(PrintError::unsupported()),
       R"j({"code":"PRINT_UNSUPPORTED","message":"printing is only available on Windows"})j"},
      {"print: not found", AppError::from(PrintError::printer_not_found("EPSON TM-T20")),
       R"j({"code":"PRINTER_NOT_FOUND","message":"printer not found: EPSON TM-T20"})j"},
      {"print: rejected", AppError::from(PrintError::rejected(1801)),
       R"j({"code":"PRINT_FAILED","message":"the printer rejected the job (Windows error 1801)"})j"},
      {"print: nothing", AppError::from(PrintError::nothing_to_print()),
       R"j({"code":"PRINT_FAILED","message":"nothing to print"})j"},
      {"not a backup", AppError::backup_invalid(),
       R"j({"code":"BACKUP_INVALID","message":"this file is not a Quorvex backup, or it is damaged"})j"},
      {"other computer", AppError::recovery_code_required(),
       R"j({"code":"RECOVERY_CODE_REQUIRED","message":"this backup was made on another computer: enter the owner's recovery code to open it"})j"},
      {"no escrow key", AppError::escrow_not_configured(),
       R"j({"code":"ESCROW_NOT_CONFIGURED","message":"this build does not include the Kelvo key-recovery key"})j"},
      {"not enrolled", AppError::escrow_not_enrolled(),
       R"j({"code":"ESCROW_NOT_ENROLLED","message":"this backup was not enrolled with Kelvo key recovery"})j"},
      {"no request", AppError::escrow_not_requested(),
       R"j({"code":"ESCROW_NOT_REQUESTED","message":"start a key-recovery request before pasting the release"})j"},
      {"request mismatch", AppError::escrow_request_mismatch(),
       R"j({"code":"ESCROW_REQUEST_MISMATCH","message":"this release does not match the request you started, or it is damaged"})j"},
      {"release: machine", AppError::escrow_release(SignedCodeError::machine_mismatch()),
       R"j({"code":"ESCROW_RELEASE_WRONG_MACHINE","message":"key-recovery release: this code belongs to a different machine"})j"},
      {"release: expired", AppError::escrow_release(SignedCodeError::expired()),
       R"j({"code":"ESCROW_RELEASE_EXPIRED","message":"key-recovery release: this code has expired"})j"},
      {"release: other", AppError::escrow_release(SignedCodeError::unsupported_version(7)),
       R"j({"code":"ESCROW_RELEASE_INVALID","message":"key-recovery release: unsupported code version 7"})j"},
      {"cloud: offline", AppError::from(CloudError::offline("timed out")),
       R"j({"code":"CLOUD_OFFLINE","message":"offline: timed out"})j"},
      {"cloud: sign-in", AppError::from(CloudError::unauthorized()),
       R"j({"code":"CLOUD_UNAUTHORIZED","message":"the cloud did not accept this computer's sign-in"})j"},
      {"cloud: inactive", AppError::from(CloudError::device_inactive()),
       R"j({"code":"CLOUD_DEVICE_INACTIVE","message":"another computer is now linked to this store's cloud backup"})j"},
      {"cloud: rows", AppError::from(CloudError::bad_rows("bad seq")),
       R"j({"code":"CLOUD_BAD_ROWS","message":"the cloud rejected the data: bad seq"})j"},
      {"cloud: server", AppError::from(CloudError::server("HTTP 500")),
       R"j({"code":"CLOUD_SERVER","message":"cloud error: HTTP 500"})j"},
      {"cloud: taken", AppError::from(CloudError::already_taken()),
       R"j({"code":"ALREADY_TAKEN","message":"the other branch already claimed this transfer"})j"},
      {"cloud: receiving", AppError::from(CloudError::already_receiving()),
       R"j({"code":"ALREADY_RECEIVING","message":"the other branch is already receiving this transfer, so it cannot be cancelled"})j"},
      {"cloud: not receiving", AppError::from(CloudError::not_receiving()),
       R"j({"code":"NOT_RECEIVING","message":"the cloud is not waiting for this transfer's completion"})j"},
      {"cloud: not found", AppError::from(CloudError::transfer_not_found()),
       R"j({"code":"TRANSFER_NOT_FOUND","message":"this transfer is not in the cloud"})j"},
      // The cloud's own code goes through unchecked, lower case included.
      {"cloud: refused", AppError::from(CloudError::transfer_refused("stock-locked", "try later")),
       R"j({"code":"stock-locked","message":"the cloud refused this transfer (stock-locked): try later"})j"},
      {"cloud: client changed", AppError::from(CloudError::client_changed()),
       R"j({"code":"CLIENT_CHANGED","message":"this transfer now belongs to a different business account; contact support before cancelling"})j"},
      {"too soon", AppError::cloud_backup_too_soon(),
       R"j({"code":"CLOUD_BACKUP_TOO_SOON","message":"a manual backup was already made in this period; try again when the next one is allowed"})j"},
      {"cloud not configured", AppError::cloud_not_configured(),
       R"j({"code":"CLOUD_NOT_CONFIGURED","message":"cloud backup is not set up in this build of the app"})j"},
      {"restore failed", AppError::cloud_restore_failed("no rows"),
       R"j({"code":"CLOUD_RESTORE_FAILED","message":"restore from the cloud failed: no rows"})j"},
      {"nothing in the cloud", AppError::cloud_backup_empty(),
       R"j({"code":"CLOUD_BACKUP_EMPTY","message":"the cloud holds no backup for this shop; nothing was changed"})j"},
      {"reset: machine", AppError::reset_code(SignedCodeError::machine_mismatch()),
       R"j({"code":"RESET_CODE_WRONG_MACHINE","message":"reset code: this code belongs to a different machine"})j"},
      {"reset: expired", AppError::reset_code(SignedCodeError::expired()),
       R"j({"code":"RESET_CODE_EXPIRED","message":"reset code: this code has expired"})j"},
      {"reset: other", AppError::reset_code(SignedCodeError::machine_id_malformed()),
       R"j({"code":"RESET_CODE_INVALID","message":"reset code: machine id is malformed"})j"},
      {"reset: crypto", AppError::reset_code(SignedCodeError::crypto("bad point")),
       R"j({"code":"RESET_CODE_INVALID","message":"reset code: crypto error: bad point"})j"},
      {"reset: store", AppError::reset_code_wrong_store(),
       R"j({"code":"RESET_CODE_WRONG_STORE","message":"this reset code is for another store"})j"},
      {"migration", AppError::migration_failed("0007: syntax error"),
       R"j({"code":"MIGRATION_FAILED","message":"the update could not upgrade the database (nothing was changed): 0007: syntax error"})j"},
      {"file op: database", AppError::from(FileOpError::database(StoreDbError::wrong_key())),
       R"j({"code":"DB_WRONG_KEY","message":"database key is incorrect"})j"},
      {"file op: migration", AppError::from(FileOpError::migration_failed(StoreDbError::sqlite("0007: syntax error"))),
       R"j({"code":"MIGRATION_FAILED","message":"the update could not upgrade the database (nothing was changed): database error: 0007: syntax error"})j"},
      {"main PC", app_error_from_lan(lan_error("LAN_NOT_PAIRED", "pair again")),
       R"j({"code":"LAN_NOT_PAIRED","message":"pair again"})j"},
      {"main PC only", AppError::main_pc_only(),
       R"j({"code":"MAIN_PC_ONLY","message":"This is done on the main PC"})j"},
      {"not in inbox", AppError::transfer_not_in_inbox(),
       R"j({"code":"TRANSFER_NOT_FOUND","message":"this transfer is not in this branch's inbox"})j"},
      {"already received", AppError::transfer_already_received(),
       R"j({"code":"TRANSFER_ALREADY_RECEIVED","message":"this transfer was already received"})j"},
      {"not received", AppError::transfer_not_received(),
       R"j({"code":"TRANSFER_NOT_RECEIVED","message":"receive this transfer first: the cloud completion records the local receipt"})j"},
      {"summary", AppError::transfer_summary_mismatch(),
       R"j({"code":"TRANSFER_SUMMARY_MISMATCH","message":"the receipt summary does not match the local receipt"})j"},
      {"not registered", AppError::transfer_not_registered(),
       R"j({"code":"TRANSFER_NOT_REGISTERED","message":"this transfer has not reached the cloud yet, so it can only be cancelled here"})j"},
      {"not linked", AppError::cloud_not_linked(),
       R"j({"code":"CLOUD_NOT_LINKED","message":"this computer is not linked to cloud backup"})j"},
      {"fiscal inactive", AppError::fiscal_not_active(),
       R"j({"code":"FISCAL_NOT_ACTIVE","message":"this shop does not report sales to a tax authority"})j"},
      {"fiscal token", AppError::fiscal_token_missing(),
       R"j({"code":"FISCAL_TOKEN_MISSING","message":"the tax-authority token is not set up on this computer"})j"},
      {"fiscal not found", AppError::fiscal_not_found(),
       R"j({"code":"FISCAL_NOT_FOUND","message":"this fiscal submission does not exist"})j"},
      {"fiscal state", AppError::fiscal_bad_state(),
       R"j({"code":"FISCAL_BAD_STATE","message":"this fiscal submission is not in a state that allows this action"})j"},
      {"rules invalid", AppError::tax_rules_invalid(),
       R"j({"code":"TAX_RULES_INVALID","message":"the downloaded tax rulebook is not valid"})j"},
      {"rules older", AppError::tax_rules_older(),
       R"j({"code":"TAX_RULES_OLDER","message":"this tax rulebook is older than the one on this computer"})j"},
      {"rules missing", AppError::tax_rules_missing(),
       R"j({"code":"TAX_RULES_MISSING","message":"this computer has no tax rulebook yet"})j"},
      {"validation", AppError::validation("the FBR invoice number is empty"),
       R"j({"code":"VALIDATION","message":"the FBR invoice number is empty"})j"},
  };
  // Each row is checked through three routes, because callers may take the JSON, the code alone or
  // the sentence alone, and the three must not drift apart.
  for (const ErrorRow& row : rows) {
    // EXPECT and not ASSERT, so one changed message does not hide the state of the rows after it.
    EXPECT_EQ(command_error_text(row.error), row.text) << row.what;
    // The accessor has to return the stored code itself, including codes that came from the cloud
    // or the main PC and have no fixed constant.
    EXPECT_EQ(error_code(row.error), row.error.code) << row.what;
    // Declared inside the loop so that it starts empty for each row: the comparison below then
    // holds whether fmt_app_error appends to its output or replaces it.
    std::string sentence;
    fmt_app_error(row.error, sentence);
    // The formatted sentence is the message alone. The code is not put in front of it, so text
    // built from it shows no machine-readable part.
    EXPECT_EQ(sentence, row.error.message) << row.what;
  }
}

// Conversions from foreign error types share the code IO_ERROR and differ in how much context they
// put before the original text.
TEST(AppErrorTest, ConversionsGiveIoErrors) {
  // An errno value needs generic_category to get its POSIX meaning; the number alone would not say
  // which table of messages applies.
  AppError io = app_error_from_io(std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(io.code, "IO_ERROR");
  // The prefix "io error: " is added by the AppError, and the rest is the system's own text for
  // ENOENT.
  EXPECT_EQ(io.message, "io error: No such file or directory");
  // io_error_text gives the system's text without the prefix. A caller can therefore put it inside
  // a longer message without "io error: " turning up in the middle.
  EXPECT_EQ(io_error_text(std::error_code(EACCES, std::generic_category())), "Permission denied");

  // A real parser exception is provoked instead of built by hand, so the conversions are tested
  // with the text the library really produces.
  try {
    // The text ends right after the colon, where a value has to follow, so parse throws. The
    // variable exists just to take the returned value.
    [[maybe_unused]] nlohmann::json parsed = nlohmann::json::parse("{\"a\":");
    // Reached only if parse returns. Without it the test would pass with none of the checks in the
    // handler having run.
    FAIL() << "the text should not parse";
  } catch (const nlohmann::json::exception& e) {
    // The handler takes the base class of the library's exceptions, so the conversion is not tied
    // to parse errors.
    AppError json = app_error_from_json(e);
    EXPECT_EQ(json.code, "IO_ERROR");
    // Compared with e.what() and not with a literal, because the wording and the position in it
    // belong to the library and may change with it.
    EXPECT_EQ(json.message, std::string("io error: ") + e.what());
    // The same exception goes through the second conversion, which differs just by the words
    // "incoming transfer payload: " between the prefix and the parser's text. That tells a bad
    // transfer from other JSON failures although the code is the same.
    AppError payload = transfer_payload_error(e);
    EXPECT_EQ(payload.code, "IO_ERROR");
    EXPECT_EQ(payload.message, std::string("io error: incoming transfer payload: ") + e.what());
  }
}

// A code as received from the main PC and the code the AppError must carry for it.
struct LanCodeRow {
  // A std::string and not a pointer, because one row has a NUL byte in the middle and a C string
  // would end there.
  std::string code;
  // Borrowed, so whatever it points to must outlive the table.
  const char* expected;
};

// A received code is kept when it is made of ASCII capitals, digits and underscores and is at most
// 48 characters long. Otherwise LAN_REMOTE_ERROR takes its place, so callers never see a code of
// unexpected shape.
TEST(LanErrorTest, OnlySaneCodesAreKeptAndTheMessageAlways) {
  // The longest code that is kept; the row with 49 letters is the first length that is refused. It
  // is a named variable because its row stores c_str(), which would dangle if it came from a
  // temporary.
  const std::string max_code(48, 'A');
  // One lower-case word, a hyphen, a space, a two-byte letter or a NUL is enough to refuse the
  // whole code: nothing is trimmed or converted to make it fit. The NUL row passes the length 5
  // explicitly, since the literal would otherwise be read as just "LAN".
  const std::vector<LanCodeRow> rows = {
      {"LAN_NOT_PAIRED", "LAN_NOT_PAIRED"},
      {"LAN_VERSION_MISMATCH_2", "LAN_VERSION_MISMATCH_2"},
      {max_code, max_code.c_str()},
      {"", "LAN_REMOTE_ERROR"},
      {std::string(49, 'A'), "LAN_REMOTE_ERROR"},
      {"LAN_not_paired", "LAN_REMOTE_ERROR"},
      {"LAN-NOT-PAIRED", "LAN_REMOTE_ERROR"},
      {"LAN NOT PAIRED", "LAN_REMOTE_ERROR"},
      {"LAN_\xC3\x89TAT", "LAN_REMOTE_ERROR"},  // É
      {std::string("LAN\0X", 5), "LAN_REMOTE_ERROR"},
  };
  for (const LanCodeRow& row : rows) {
    // The full path is used, from the LAN error to the AppError, so the test does not depend on
    // which of the two steps applies the rule.
    AppError e = app_error_from_lan(lan_error(row.code, "the main PC said no"));
    EXPECT_EQ(e.code, row.expected) << "code: " << row.code;
    // Checked for refused codes too: losing the code must not cost the user the explanation.
    EXPECT_EQ(e.message, "the main PC said no") << "code: " << row.code;
  }
}

// The kept-code set is process-wide, so its bound is checked in a process of its own: the
// death-test child starts with an empty set whatever the other tests kept.
TEST(LanErrorDeathTest, AtMost256CodesAreKept) {
  // In this style the child runs the test program again from the start, for this test alone. The
  // other style forks the running process, and the child would inherit the codes that earlier
  // tests had already put in the set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child only. A failed EXPECT there would not reach the parent's results, so
  // problems are reported through stderr and the exit status.
  auto fill_and_check = [] {
    // Gives distinct codes of at most 12 characters that satisfy the shape rule, so the bound is
    // the only reason left for one to be refused.
    auto code_of = [](int i) { return "LAN_CODE_" + std::to_string(i); };
    // Numbers 0 to 255 are 256 different codes, which fill the set exactly. Each must still come
    // back unchanged, the last one included.
    for (int i = 0; i < 256; ++i) {
      if (app_error_from_lan(lan_error(code_of(i), "m")).code != code_of(i)) {
        std::fprintf(stderr, "code %d was not kept\n", i);
        std::exit(1);
      }
    }
    // The 257th distinct code. It is as well formed as the others, so it falls back to
    // LAN_REMOTE_ERROR just because the set is full, and its message still has to survive.
    AppError extra = app_error_from_lan(lan_error("LAN_CODE_256", "still here"));
    if (extra.code != "LAN_REMOTE_ERROR" || extra.message != "still here") {
      std::fprintf(stderr, "the 257th code became %s\n", extra.code.c_str());
      std::exit(1);
    }
    // A full set must go on recognising what it holds. The first, a middle and the last code show
    // that a known code is accepted without needing a new place and that the refused one pushed
    // none out.
    for (int i : {0, 128, 255}) {
      if (app_error_from_lan(lan_error(code_of(i), "m")).code != code_of(i)) {
        std::fprintf(stderr, "kept code %d was lost\n", i);
        std::exit(1);
      }
    }
    // Printed only after all the checks, as the text the parent looks for.
    std::fprintf(stderr, "bound holds\n");
    // The child has to exit by itself: returning from the statement would count as a failed death
    // test.
    std::exit(0);
  };
  // Both conditions must hold, the exit status 0 and the text on stderr, so an early exit with
  // status 0 from elsewhere would not pass for success.
  EXPECT_EXIT(fill_and_check(), ::testing::ExitedWithCode(0), "bound holds");
}

}  // namespace
}  // namespace qiv
