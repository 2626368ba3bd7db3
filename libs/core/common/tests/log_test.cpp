/*
 * Checks the log from the shape of one line to the files on disk: filtering by level and target,
 * rotation, recovery when app.log is removed or replaced, and writing from several threads. The
 * logger is shared by the whole process, so the fixture points it at a new temporary folder before
 * each test. Opening is put off until the first record, which lets a test prepare files after the
 * redirect and have the logger find them.
 */
#include "libs/core/common/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/common/data_dir.h"

namespace qiv {
namespace {

// The size from which app.log is rotated before the next record.
constexpr std::size_t kMiB = 1048576;

// A file that cannot be opened reads as no text, so a missing log shows up as a failed comparison.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the content, and closes the file before returning. It does not create folders, so the
// logs folder must exist already.
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The newline that ends the last record gives no additional entry, so the number of lines is the
// number of records.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qiv-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    data_dir_ = tmpl;
    // A fatal failure here skips the test body, so no test writes to a folder left from the one
    // before.
    ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed clean-up from throwing.
    std::filesystem::remove_all(data_dir_, ec);
  }

  std::filesystem::path log_file(const std::string& suffix = "") const {
    return logs_dir(data_dir_) / ("app.log" + suffix);
  }
  // Points the logger here afresh, so it has no file open (as after start-up).
  void reopen_logger() { ASSERT_TRUE(redirect_logger_for_tests(data_dir_)); }

  std::filesystem::path data_dir_;
};

// The time is an argument, so whole lines can be compared. Levels are padded to five characters to
// align the targets. 946688461 is 3661 seconds into the year 2000, which gives 01:01:01 and shows
// the padding of each field.
TEST(LogFormat, LineShapeAndPadding) {
  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(format_log_line(1700000000, LogLevel::Info, "qiv::app", "starting Quorvex 0.2.4"),
            "2023-11-14 22:13:20Z INFO  qiv::app: starting Quorvex 0.2.4\n");
  EXPECT_EQ(format_log_line(1700000000, LogLevel::Warn, "qiv::db", "w"), "2023-11-14 22:13:20Z WARN  qiv::db: w\n");
  EXPECT_EQ(format_log_line(1700000000, LogLevel::Error, "qiv::ui", "e"), "2023-11-14 22:13:20Z ERROR qiv::ui: e\n");
  EXPECT_EQ(format_log_line(1700000000, LogLevel::Debug, "qiv::lan", "d"), "2023-11-14 22:13:20Z DEBUG qiv::lan: d\n");
  // Zero-padded fields; an instant before 1970 is the epoch itself.
  EXPECT_EQ(format_log_line(946688461, LogLevel::Info, "t", "m"), "2000-01-01 01:01:01Z INFO  t: m\n");
  EXPECT_EQ(format_log_line(-5, LogLevel::Info, "t", "m"), "1970-01-01 00:00:00Z INFO  t: m\n");
  // A message's line breaks and other controls are escaped: a record is always one line.
  EXPECT_EQ(format_log_line(0, LogLevel::Info, "t", "a\nb\r\n\x1b[31m\u2028"),
            "1970-01-01 00:00:00Z INFO  t: a\\nb\\r\\n\\u001B[31m\\u2028\n");
}

TEST_F(LogTest, FilterTableAndFirstRecordCreatesTheFile) {
  struct Case {
    LogLevel level;
    const char* target;
    const char* written;  // the line after the time stamp, or nullptr when filtered out
  };
  const Case cases[] = {
      {LogLevel::Error, "qiv::db", "ERROR qiv::db: m"},
      {LogLevel::Warn, "hyper::client", "WARN  hyper::client: m"},  // a library's warning passes
      {LogLevel::Info, "GLib", "INFO  GLib: m"},
      {LogLevel::Debug, "hyper::client", nullptr},                  // its debug does not
      {LogLevel::Debug, "qiv::lan", "DEBUG qiv::lan: m"},
      {LogLevel::Debug, "qiv", "DEBUG qiv: m"},                     // exactly three characters
      {LogLevel::Debug, "qi", nullptr},
      {LogLevel::Debug, "QIV::app", nullptr},                       // case-sensitive
      {LogLevel::Debug, "", nullptr},
      {LogLevel::Trace, "qiv::app", nullptr},                       // trace never passes
  };
  // Redirecting alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(log_file()));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(log_enabled(c.level, c.target), c.written != nullptr) << c.target;
    // Called for filtered records as well, so the writer has to apply the filter itself and not
    // rely on callers asking log_enabled first.
    write_log_record(c.level, c.target, "m");
    if (c.written) expected.push_back(c.written);
  }
  std::vector<std::string> lines = lines_of(read_file(log_file()));
  // Fatal, because the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), expected.size());
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ )");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The stamp takes 10 + 1 + 8 + 1 + 1 = 21 characters, and substr would throw on a shorter
    // line.
    ASSERT_GE(lines[i].size(), 21u);
    EXPECT_TRUE(std::regex_match(lines[i].substr(0, 21), stamp)) << lines[i];
    EXPECT_EQ(lines[i].substr(21), expected[i]);
  }
}

// The size is judged before the record is added: at 1048575 bytes the 42-byte line is still
// appended, although the file then exceeds one mebibyte.
TEST_F(LogTest, RotatesOnlyFromOneMebibyte) {
  for (std::size_t size : {kMiB - 1, kMiB}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(logs_dir(data_dir_));
    // Has to come after the removal and before write_file, since it makes the logs folder again.
    reopen_logger();
    write_file(log_file(), std::string(size, 'x'));
    log_info("qiv::app", "next");
    std::string current = read_file(log_file());
    if (size < kMiB) {
      // The stamp has a fixed width, so a line formatted for time 0 is as long as the real one.
      EXPECT_EQ(current.size(), size + format_log_line(0, LogLevel::Info, "qiv::app", "next").size());
      EXPECT_FALSE(std::filesystem::exists(log_file(".1")));
    } else {
      EXPECT_EQ(std::filesystem::file_size(log_file(".1")), size);
      ASSERT_EQ(lines_of(current).size(), 1u);
      EXPECT_NE(current.find("INFO  qiv::app: next\n"), std::string::npos);
    }
  }
}

// Each older file moves up by one number and the full app.log becomes .1. The contents name their
// old number, so a file that was skipped or overwritten would be noticed.
TEST_F(LogTest, RotationWithFourOlderFilesKeepsExactlyFour) {
  write_file(log_file(), std::string(kMiB, 'x'));
  for (int n = 1; n <= 4; ++n) write_file(log_file("." + std::to_string(n)), "older " + std::to_string(n));
  reopen_logger();
  log_info("qiv::app", "after rotation");
  EXPECT_EQ(std::filesystem::file_size(log_file(".1")), kMiB);
  EXPECT_EQ(read_file(log_file(".2")), "older 1");
  EXPECT_EQ(read_file(log_file(".3")), "older 2");
  EXPECT_EQ(read_file(log_file(".4")), "older 3");  // the old .4 is gone
  // The complete listing also rules out a fifth older file or a leftover temporary one.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(logs_dir(data_dir_))) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.4"}));
  EXPECT_EQ(lines_of(read_file(log_file())).size(), 1u);
}

TEST_F(LogTest, WritingResumesAfterTheFileWasDisturbed) {
  struct Case {
    const char* name;
    // Runs while the logger still has the first app.log open.
    void (*disturb)(const std::filesystem::path& app_log);
    // Null where the path can be opened again without help.
    void (*repair)(const std::filesystem::path& app_log);
  };
  const Case cases[] = {
      {"deleted while open", [](const std::filesystem::path& f) { std::filesystem::remove(f); }, nullptr},
      {"replaced by another file while open",
       [](const std::filesystem::path& f) {
         // Renaming over app.log puts a different file under the same name, which a check for mere
         // existence would not notice.
         write_file(f.string() + ".new", "replacement\n");
         std::filesystem::rename(f.string() + ".new", f);
       },
       nullptr},
      {"replaced by a folder, which is removed later",
       [](const std::filesystem::path& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
       },
       [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(logs_dir(data_dir_));
    reopen_logger();
    log_info("qiv::app", "before");
    // Proves that the logger has the file open, without which the disturbance would test nothing.
    ASSERT_NE(read_file(log_file()).find("before"), std::string::npos);
    c.disturb(log_file());
    log_info("qiv::app", "during");  // lost when app.log cannot be opened, never a failure
    if (c.repair) c.repair(log_file());
    log_info("qiv::app", "after");
    std::string text = read_file(log_file());
    EXPECT_NE(text.find("INFO  qiv::app: after\n"), std::string::npos) << text;
    // The first record went to a file that is no longer at this path, so finding it here would
    // mean that the file had not really been replaced.
    EXPECT_EQ(text.find("before"), std::string::npos);
  }
}

// At most 61 bytes for each of 8000 records is about 488 kB, below the rotation size, so all of
// them must be found in app.log itself.
TEST_F(LogTest, ConcurrentRecordsStayWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) {
        log_info("qiv::app", "thread " + std::to_string(t) + " record " + std::to_string(i) + " end");
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = lines_of(read_file(log_file()));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
  // Two records mixed in one line would not match. The single digit for the thread limits kThreads
  // to 10.
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ INFO  qiv::app: thread (\d) record (\d+) end)");
  std::set<std::string> seen;
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    seen.insert(m[1].str() + "/" + m[2].str());
  }
  // Together with the line count this shows that no record was lost or written twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

TEST_F(LogTest, InstallingAgainKeepsTheFirstLogger) {
  char tmpl[] = "/tmp/qiv-log-other-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path other = tmpl;
  // Reports success although the new folder is not used, because SetUp has already put a logger in
  // place.
  EXPECT_TRUE(install_logger(other));
  log_info("qiv::app", "still here");
  EXPECT_NE(read_file(log_file()).find("still here"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(logs_dir(other) / "app.log"));
  // A logs folder that cannot be made is an error.
  write_file(other / "blocker", "x");
  // The given path is a regular file, so no folder can be made below it. The failure is reported
  // even though a logger is already working.
  EXPECT_FALSE(install_logger(other / "blocker"));
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace qiv
