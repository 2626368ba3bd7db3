/*
 * Tests the diagnostics archive from the outside: each build goes to a folder under a temporary
 * root, and the resulting ZIP is read back and compared. The fixture fixes the clock and the
 * machine identity, so the file name and the summary text can be foretold exactly. A test adds
 * what it needs before calling build: a keyed database, log files or a backup listing; what it
 * leaves out shows how the summary reports a missing source. Failed builds are checked for their
 * message and for leaving no trace in the log.
 */
#include "libs/core/store/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/store_db/connection.h"

namespace qiv {
namespace {

constexpr std::int64_t kCreatedAt = 1718000000123;  // 2024-06-10 06:13:20.123 UTC
constexpr const char* kArchiveName = "qiv-diagnostics-20240610-061320.zip";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// One central-directory record, read from the raw archive bytes so the check does not depend
// on how a ZIP library interprets them.
struct CentralEntry {
  std::string name;
  // The high byte of the ZIP "version made by" field, which names the system whose attribute
  // format the entry uses.
  unsigned made_by_system;
  unsigned flags;
  unsigned method;
  unsigned dos_time;
  unsigned dos_date;
  // For an entry made on Unix the upper 16 bits hold the file mode.
  std::uint32_t external;
  // Filled in by the second pass through libzip; the other fields come from the raw bytes.
  std::string content;
};

// Works in two passes: it walks the central directory by hand for the header fields, then opens
// the same file with libzip to inflate the contents. An archive without an end record gives an
// empty list and a test failure.
std::vector<CentralEntry> read_archive(const std::filesystem::path& path) {
  std::string z = read_file(path);
  // ZIP numbers are little-endian. The casts to unsigned char keep a byte of 0x80 or more from
  // being sign-extended into the upper bits.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  // The end-of-central-directory record lies at the end of the archive, so the search runs
  // backwards.
  std::size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(eocd, std::string::npos);
  if (eocd == std::string::npos) return {};
  // The end record gives the number of entries at offset 10 and the start of the central directory
  // at offset 16.
  std::size_t count = u16(eocd + 10);
  std::size_t at = u32(eocd + 16);
  std::vector<CentralEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    // The signature that begins a central-directory record. If the step to the next record were
    // wrong, this check would fail on the following round.
    EXPECT_EQ(u32(at), 0x02014b50u);
    CentralEntry e;
    e.made_by_system = u16(at + 4) >> 8;
    e.flags = u16(at + 8);
    e.method = u16(at + 10);
    e.dos_time = u16(at + 12);
    e.dos_date = u16(at + 14);
    e.external = u32(at + 38);
    std::size_t name_len = u16(at + 28);
    e.name = z.substr(at + 46, name_len);
    // A record is 46 fixed bytes followed by the name, the extra field and the comment.
    // "summary.json" with neither of the last two moves on by 46 + 12 = 58 bytes.
    at += 46 + name_len + u16(at + 30) + u16(at + 32);
    entries.push_back(std::move(e));
  }
  // The contents, inflated by libzip.
  int code = 0;
  // ZIP_CHECKCONS has libzip compare the local headers with the central directory, which the walk
  // above does not look at.
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(zip, nullptr) << code;
  if (zip == nullptr) return entries;
  for (CentralEntry& e : entries) {
    zip_stat_t st;
    zip_stat(zip, e.name.c_str(), 0, &st);
    zip_file_t* f = zip_fopen(zip, e.name.c_str(), 0);
    EXPECT_NE(f, nullptr) << e.name;
    if (f == nullptr) continue;
    // Sized to the uncompressed length, so an empty log reads zero bytes and compares equal to
    // zero.
    e.content.resize(st.size);
    EXPECT_EQ(zip_fread(f, e.content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
  }
  zip_close(zip);
  return entries;
}

std::vector<std::string> names_of(const std::vector<CentralEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Gives empty text when the archive has no summary, which then fails to parse in the calling test.
std::string summary_of(const std::filesystem::path& archive) {
  for (const auto& e : read_archive(archive)) {
    if (e.name == "summary.json") return e.content;
  }
  return {};
}

// A listing with fixed entries in place of a real folder scan. It returns them in the order given
// and checks that it was asked about the "backups" folder.
class FixedBackups : public BackupListing {
 public:
  explicit FixedBackups(std::vector<BackupEntry> entries) : entries_(std::move(entries)) {}
  std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder) const override {
    EXPECT_EQ(folder.filename(), "backups");
    return entries_;
  }

 private:
  std::vector<BackupEntry> entries_;
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char tmpl[] = "/tmp/qiv-diagnostics-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    data_dir_ = root_ / "data";
    std::filesystem::create_directories(data_dir_);
    MachineId id;
    id.components = {"0123456789abcdef", "fedcba9876543210", "0000000000000000"};
    state_ = new_service_state(data_dir_, {}, id);
    // The fixed clock makes two builds in one test produce the same archive name.
    sources_.clock = [] { return kCreatedAt; };
  }

  void TearDown() override {
    // The connection is closed before its database file is removed.
    state_.connection.reset();
    std::filesystem::remove_all(root_);
  }

  // The store database, keyed the way the application keys it.
  void open_database() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_path(data_dir_).c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    state_.connection.reset(new StoreConnection(db));
    // The key must be set before any statement touches the file's contents. The x'...' form passes
    // it as raw hex: 64 digits are 32 bytes.
    exec("PRAGMA key = \"x'" + std::string(64, '7') + "'\"");
  }

  void exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(state_.connection->handle(), sql.c_str(), nullptr, nullptr, &message);
    // The message is copied so that SQLite's buffer can be freed before the assertion, which may
    // leave the function.
    std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  Result<std::string, AppError> build(const std::filesystem::path& dest) {
    return build_diagnostics_zip(state_, dest, "9.8.7", sources_);
  }

  std::filesystem::path root_, data_dir_;
  DbState state_;
  DiagnosticsSources sources_;
};

TEST_F(DiagnosticsTest, GoldenArchive) {
  open_database();
  // The rows are chosen to show the summary's rules: the migrations are inserted out of order and
  // expected sorted, two of the four app_meta keys are expected to be left out, and a table name
  // with a double quote in it must still be counted.
  exec("CREATE TABLE _migrations (name text PRIMARY KEY, applied_at integer);"
       "INSERT INTO _migrations VALUES ('0001_store', 2), ('0000_init', 1);"
       "CREATE TABLE app_meta (key text PRIMARY KEY, value);"
       "INSERT INTO app_meta VALUES ('store_id', 's-1'), ('setup_step', 'done'),"
       " ('last_seen_at', 1718), ('cloud_password', 'hunter2-secret');"
       "CREATE TABLE store (store_id text, printer_name text, paper_width integer,"
       " cash_drawer integer, auto_print integer);"
       "INSERT INTO store VALUES ('s-1', 'EPSON TM-T20', 80, 1, 0);"
       "CREATE TABLE \"we\"\"ird\" (x integer);"
       "INSERT INTO \"we\"\"ird\" VALUES (1), (2);");
  // Zeta.log is expected first because an upper-case letter sorts before a lower-case one in byte
  // order. The file in the subfolder must not appear, as the folder is not searched in depth.
  std::filesystem::path logs = logs_dir(data_dir_);
  std::filesystem::create_directories(logs / "old");
  write_file(logs / "app.log", "2024-06-10 06:00:00Z INFO  qiv::app: starting\n");
  write_file(logs / "app.log.1", "older\n");
  write_file(logs / "Zeta.log", "");
  write_file(logs / "old" / "skipped.log", "not copied");
  ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
  // The newer backup comes first although its name sorts later; the summary must keep the
  // listing's order. The path and kind given here do not appear in it.
  FixedBackups backups({{"b.qivbak", data_dir_ / "backups" / "b.qivbak", BackupKind::Daily, 1718000000000, 4096},
                        {"a.qivbak", data_dir_ / "backups" / "a.qivbak", BackupKind::Close, 1717000000000, 10}});
  sources_.backups = &backups;

  std::filesystem::path dest = root_ / "out" / "nested";  // missing parents are created
  auto path = build(dest);
  ASSERT_TRUE(path.ok()) << path.error().message;
  EXPECT_EQ(path.value(), (dest / kArchiveName).string());

  std::vector<CentralEntry> entries = read_archive(dest / kArchiveName);
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"summary.json", "logs/Zeta.log", "logs/app.log", "logs/app.log.1"}));
  for (const CentralEntry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, 8u);  // Deflate
    EXPECT_EQ(e.flags & 1u, 0u);  // not encrypted
    EXPECT_EQ(e.made_by_system, 3u);  // Unix attributes
    // Octal mode of a regular file with rw-r--r-- permissions.
    EXPECT_EQ(e.external >> 16, 0100644u);
    // A DOS date packs the years since 1980, the month and the day, here 0, 1 and 1. The entries
    // carry this constant and not the log files' own times.
    EXPECT_EQ(e.dos_date, (0u << 9) | (1u << 5) | 1u);  // 1980-01-01
    EXPECT_EQ(e.dos_time, 0u);
  }
  EXPECT_EQ(entries[1].content, "");
  // The copied log ends with the line written above: the "diagnostics saved" line goes to the live
  // app.log after its content was taken, as the check at the end shows.
  EXPECT_EQ(entries[2].content, "2024-06-10 06:00:00Z INFO  qiv::app: starting\n");
  EXPECT_EQ(entries[3].content, "older\n");

  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  // The file size and the architecture depend on the machine and library running the test, so they
  // are read here and spliced into the expected text.
  std::string file_bytes = std::to_string(std::filesystem::file_size(database_path(data_dir_)));
  // The comparison is on the exact text, so it fixes the indentation and the key order too.
  // app_meta counts 4 rows although "meta" shows two of them.
  std::string expected = R"({
  "appVersion": "9.8.7",
  "arch": ")" + std::string(u.machine) + R"(",
  "backups": [
    {
      "createdAt": 1718000000000,
      "name": "b.qivbak",
      "size": 4096
    },
    {
      "createdAt": 1717000000000,
      "name": "a.qivbak",
      "size": 10
    }
  ],
  "cloud": null,
  "createdAt": 1718000000123,
  "database": {
    "fileBytes": )" + file_bytes + R"(,
    "meta": {
      "setup_step": "done",
      "store_id": "s-1"
    },
    "migrations": [
      "0000_init",
      "0001_store"
    ],
    "printer": {
      "autoPrint": 0,
      "cashDrawer": 1,
      "paperWidth": 80,
      "printer": "EPSON TM-T20"
    },
    "quickCheck": "ok",
    "rowCounts": {
      "_migrations": 2,
      "app_meta": 4,
      "store": 1,
      "we\"ird": 2
    }
  },
  "machineId": "M1-0123456789abcdef-fedcba9876543210-0000000000000000",
  "os": "linux"
})";
  EXPECT_EQ(entries[0].content, expected);
  // Stated apart from the full comparison, so it still holds if the expected text is edited.
  EXPECT_EQ(entries[0].content.find("hunter2"), std::string::npos);

  std::string log = read_file(logs / "app.log");
  EXPECT_NE(log.find(" INFO  qiv::diagnostics: diagnostics saved to " + path.value() + "\n"), std::string::npos)
      << log;
}

// A database that cannot be described does not fail the build: the archive is still made, with the
// error in place of the database section.
TEST_F(DiagnosticsTest, DatabaseSectionFailuresBecomeOneErrorSentence) {
  struct Case {
    const char* label;
    bool open;
    const char* expected;
  };
  const Case cases[] = {
      {"no connection", false, R"({"error":"the database is not open yet"})"},
      {"no _migrations table", true, R"({"error":"database error: no such table: _migrations"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without a connection and opens one if it asks for it.
    state_.connection.reset();
    if (c.open) {
      open_database();
      // With app_meta present, the missing _migrations table is the first thing to fail.
      exec("CREATE TABLE IF NOT EXISTS app_meta (key text PRIMARY KEY, value text)");
    }
    auto path = build(root_ / c.label);
    ASSERT_TRUE(path.ok()) << path.error().message;
    auto summary = nlohmann::json::parse(summary_of(path.value()));
    EXPECT_EQ(summary["database"].dump(), c.expected);
    // No backup listing was set in this test, which gives an empty array and not null.
    EXPECT_EQ(summary["backups"], nlohmann::json::array());
    EXPECT_EQ(summary["cloud"], nullptr);
  }
}

TEST_F(DiagnosticsTest, NoLogsFolderGivesSummaryOnlyAndTheSameSecondReplaces) {
  std::filesystem::path dest = root_ / "out";
  std::filesystem::create_directories(dest);
  // Not a ZIP file at all, so the archive must replace it whole; adding to it could not work.
  write_file(dest / kArchiveName, "an older file of the same name");
  for (int run = 0; run < 2; ++run) {
    auto path = build(dest);
    ASSERT_TRUE(path.ok()) << path.error().message;
  }
  // One file after two builds shows that the name was reused and that no temporary file stayed
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 1);
  EXPECT_EQ(names_of(read_archive(dest / kArchiveName)), (std::vector<std::string>{"summary.json"}));
}

TEST_F(DiagnosticsTest, KeepsTheFirstFortyBackups) {
  std::vector<BackupEntry> listed;
  for (int i = 0; i < 45; ++i) {
    // Entries run from newest to oldest, one second apart, with sizes from 100 up. Of the 45,
    // numbers 0 to 39 must remain.
    listed.push_back({"backup-" + std::to_string(i) + ".qivbak", {}, BackupKind::Daily,
                      kCreatedAt - i * 1000, static_cast<std::uint64_t>(100 + i)});
  }
  FixedBackups backups(listed);
  sources_.backups = &backups;
  auto path = build(root_ / "out");
  ASSERT_TRUE(path.ok()) << path.error().message;
  auto items = nlohmann::json::parse(summary_of(path.value()))["backups"];
  ASSERT_EQ(items.size(), 40u);
  EXPECT_EQ(items[0].dump(), R"({"createdAt":1718000000123,"name":"backup-0.qivbak","size":100})");
  EXPECT_EQ(items[39]["name"], "backup-39.qivbak");
}

TEST_F(DiagnosticsTest, UnusableDestinationIsAnIoErrorAndLogsNothing) {
  write_file(root_ / "a-file", "x");
  std::filesystem::create_directories(logs_dir(data_dir_));
  ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
  // In the first case a parent of the folder is a regular file, so the folder cannot be created;
  // in the second the destination itself is that file.
  for (const auto& dest : {root_ / "a-file" / "sub", root_ / "a-file"}) {
    SCOPED_TRACE(dest.string());
    auto path = build(dest);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().code, "IO_ERROR");
    // Searching backwards from position 0 is a test for a prefix. The system's own wording after
    // it is left open.
    EXPECT_EQ(path.error().message.rfind("io error: " + dest.string() + ": ", 0), 0u) << path.error().message;
  }
  // The success line is absent after a failure, so the log is still empty.
  EXPECT_EQ(read_file(logs_dir(data_dir_) / "app.log"), "");
  EXPECT_EQ(read_file(root_ / "a-file"), "x");
}

TEST_F(DiagnosticsTest, RelativeOrHugeFoldersAreRefusedShortAndNothingIsWritten) {
  ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
  const std::string huge(10 * 1024 * 1024, 'd');
  // A relative name with line breaks, an escape sequence and a bell, which the message repeats as
  // given. The temporary root's unique name is part of it, so a file already in the working folder
  // is unlikely to share it.
  const std::string hostile = "qiv-diag-" + root_.filename().string() + "\nb\r\x1b[31m\x07";
  struct Case {
    std::filesystem::path dest;
    std::string message;  // what the error says, the folder cut to its first 200 characters
  };
  // The shown folder is cut to 200 characters and an ellipsis is added. In the last case the slash
  // counts as one of them, which leaves 199 letters. An empty folder is left out of the message
  // together with its colon.
  const Case cases[] = {
      {hostile, "io error: " + hostile + ": not a full path to a folder"},
      {"", "io error: not a full path to a folder"},
      {huge, "io error: " + huge.substr(0, 200) + "\u2026: not a full path to a folder"},
      // Absolute, but longer than any path the system takes: its own failure, as short.
      {"/" + huge, "io error: /" + huge.substr(0, 199) + "\u2026: File name too long"},
  };
  for (const Case& c : cases) {
    // The label is cut as well, or a failure would print ten megabytes.
    SCOPED_TRACE(c.dest.string().substr(0, 40));
    auto path = build(c.dest);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().code, "IO_ERROR");
    EXPECT_EQ(path.error().message, c.message);
  }
  // Relative to the working folder, where nothing was made.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hostile)));
  EXPECT_EQ(read_file(logs_dir(data_dir_) / "app.log"), "");
}

TEST(DiagnosticsFileName, IsTheUtcInstantToTheSecond) {
  EXPECT_EQ(diagnostics_file_name(kCreatedAt), kArchiveName);
  EXPECT_EQ(diagnostics_file_name(0), "qiv-diagnostics-19700101-000000.zip");
  // The last millisecond of a leap day: the fraction is dropped, as rounding 59.999 seconds up
  // would give 1 March.
  EXPECT_EQ(diagnostics_file_name(951868799999), "qiv-diagnostics-20000229-235959.zip");
}

}  // namespace
}  // namespace qiv
