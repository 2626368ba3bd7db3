/*
 * Appends final answers of the tax authority to a JSON lines file and reads such lines back.
 * Writing builds one object, sets it apart from a torn last line, then writes, fsyncs and closes
 * the file before reporting success. Reading tries the quick plain reader first and falls back to
 * the full JSON parser, so the two have to agree on whatever the quick one accepts. Nothing is
 * kept between calls: the database state supplies the folder and an optional hook that runs once a
 * line is on disk.
 */
#include "libs/core/fiscal/journal.h"

#include <cstring>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/core/fiscal/journal_plain_line.h"
#include "libs/core/records/json.h"

namespace qiv {
namespace {

// The file helpers report plain errno values; the generic category pairs them with the system's
// own text.
AppError journal_error(int error) { return app_error_from_io(std::error_code(error, std::generic_category())); }

// A string, or none for null or a missing key; false for any other type.
bool optional_text(const nlohmann::json& object, const char* key, std::optional<std::string>& into) {
  auto it = object.find(key);
  // `into` is left untouched here, so the caller's initial none stands for both null and a missing
  // key.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

}  // namespace

std::filesystem::path fiscal_journal_path(const std::filesystem::path& data_dir) {
  return data_dir / "fiscal-journal.jsonl";
}

Result<void, AppError> append_fiscal_journal(DbState& db, std::string_view submission_id, std::string_view doc_type,
                                             std::string_view doc_id, std::string_view status,
                                             const std::optional<std::string>& fiscal_invoice_no,
                                             const std::optional<std::string>& qr_payload, bool test_mode,
                                             std::int64_t answered_at, BackupFiles& files) {
  // The folder comes first, since the journal cannot be created inside a folder that does not
  // exist.
  if (auto made = ensure_private_dir(db.data_dir); !made.ok()) return err(AppError::io(made.error()));
  // nlohmann::json keeps its keys sorted, which is the line's fixed key order.
  const nlohmann::json line{{"answeredAt", answered_at},
                            {"docId", std::string(doc_id)},
                            {"docType", std::string(doc_type)},
                            {"fiscalInvoiceNo", or_null(fiscal_invoice_no)},
                            {"qrPayload", or_null(qr_payload)},
                            {"status", std::string(status)},
                            {"submissionId", std::string(submission_id)},
                            {"testMode", test_mode ? 1 : 0}};
  const std::filesystem::path path = fiscal_journal_path(db.data_dir);
  auto opened = files.open_append(path);
  if (!opened.ok()) return err(journal_error(opened.error()));

  // The separator, the record and its line feed share one buffer and go out in one write call.
  // After a file ending in `{"answ` the buffer is a line feed, the object and a line feed; after a
  // complete line it is just the object and its line feed.
  std::string text;
  // A torn tail stays its own (malformed) line rather than swallowing this complete one.
  if (opened->last_byte && *opened->last_byte != '\n') text += '\n';
  text += record_text(line);
  text += '\n';
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto w = files.write(opened->fd.get(), bytes); !w.ok()) return err(journal_error(w.error()));
  // Callers update the database on the strength of this return, so the bytes must be past the
  // system's cache first; otherwise a power cut could lose the line that recovery depends on.
  if (auto s = files.fsync(opened->fd.get()); !s.ok()) return err(journal_error(s.error()));
  if (!opened->fd.close()) return err(journal_error(errno));
  // The new file's name is durable only once its folder is synced.
  if (opened->created) {
    if (auto s = files.sync_folder(db.data_dir); !s.ok()) return err(journal_error(s.error()));
  }
  if (db.after_fiscal_journal_line) db.after_fiscal_journal_line();
  return {};
}

Result<JournalLine, std::string> parse_journal_line(std::string_view text) {
  // None from the quick reader is not a verdict. The full parser then starts again from the first
  // byte, and its reason is the one a caller sees.
  if (auto plain = read_plain_journal_line(text)) return std::move(*plain);
  return parse_journal_line_fully(text);
}

Result<JournalLine, std::string> parse_journal_line_fully(std::string_view text) {
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok()) return err(std::move(value).error());
  if (!value->is_object()) return err(std::string("a journal line must be a JSON object"));
  const nlohmann::json& object = value.value();
  auto id = object.find("submissionId");
  if (id == object.end() || !id->is_string()) return err(std::string("submissionId must be a string"));
  auto status = object.find("status");
  if (status == object.end() || !status->is_string()) return err(std::string("status must be a string"));
  JournalLine line{id->get<std::string>(), status->get<std::string>(), std::nullopt, std::nullopt, std::nullopt};
  if (!optional_text(object, "fiscalInvoiceNo", line.fiscal_invoice_no)) {
    return err(std::string("fiscalInvoiceNo must be a string or null"));
  }
  if (!optional_text(object, "qrPayload", line.qr_payload)) return err(std::string("qrPayload must be a string or null"));
  // Unlike the two texts above, a null testMode is refused: only a missing key leaves it as none.
  // Any integer is kept as it stands, not just 0 and 1.
  if (auto mode = object.find("testMode"); mode != object.end()) {
    if (!mode->is_number_integer()) return err(std::string("testMode must be an integer"));
    line.test_mode = mode->get<std::int64_t>();
  }
  return line;
}

// For callers that only skip bad lines: the reason for the refusal is dropped.
std::optional<JournalLine> read_journal_line(std::string_view text) {
  auto line = parse_journal_line(text);
  if (!line.ok()) return std::nullopt;
  return std::move(line).value();
}

}  // namespace qiv
