// The fiscal journal: one line per final answer of the tax authority (accepted or rejected),
// flushed to disk before the database records it, so an answer survives a crash between the
// two and the next start can record it from here. The file only grows: nothing truncates,
// rotates or rewrites it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// data dir / "fiscal-journal.jsonl".
std::filesystem::path fiscal_journal_path(const std::filesystem::path& data_dir);

// Appends one compact JSON line (answeredAt, docId, docType, fiscalInvoiceNo, qrPayload,
// status, submissionId, testMode) and forces it to disk. The data folder is made when missing.
// A line always starts on a line of its own: after a torn tail (a write cut short), a line
// feed goes first. A journal the append created has its folder synced too. Any failure is
// IO_ERROR with the system's text; the caller then writes nothing to the database.
Result<void, AppError> append_fiscal_journal(DbState& db, std::string_view submission_id, std::string_view doc_type,
                                             std::string_view doc_id, std::string_view status,
                                             const std::optional<std::string>& fiscal_invoice_no,
                                             const std::optional<std::string>& qr_payload, bool test_mode,
                                             std::int64_t answered_at, BackupFiles& files = system_backup_files());

// One line read back; other keys are ignored.
struct JournalLine {
  std::string submission_id;
  std::string status;
  std::optional<std::string> fiscal_invoice_no;  // absent or null: none
  std::optional<std::string> qr_payload;         // absent or null: none
  std::optional<std::int64_t> test_mode;         // absent: none

  bool operator==(const JournalLine&) const = default;
};

// One line (without its line feed), or why it is malformed: not one JSON object (a repeated
// key, trailing text, bytes that are not UTF-8 included), submissionId or status missing, or
// any of the keys above holding another type.
Result<JournalLine, std::string> parse_journal_line(std::string_view text);

// The same by the full JSON reader alone, which parse_journal_line leaves the lines to that its
// quick reader (journal_plain_line.h) cannot be sure of.
Result<JournalLine, std::string> parse_journal_line_fully(std::string_view text);

// The same, none when the line is malformed.
std::optional<JournalLine> read_journal_line(std::string_view text);

}  // namespace qiv
