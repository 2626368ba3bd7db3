// The real program in serve mode: its serve line, first log line and autostart entry, one
// instance per data directory, the close signal (and the rows it leaves in the database
// file), the pairing commands with no hub running, a counter's start, start-up errors, the
// shell plug-ins on the serve channel, the page's SQL kept away from the store's key, a
// restart after an update renamed a new build over the program file, the page's errors and
// other outside text in the log, and costly secret checks beside quick commands.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::call_command;
using testing::read_text;
using testing::Sandbox;
using testing::serve_address;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};

std::vector<std::string> log_lines(const Sandbox& box) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(box.data() / "logs" / "app.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ServeProgram, ServesThePageLogsItsStartAndEndsWithZeroOnSigterm) {
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(program);
  ASSERT_NE(at.port, 0);

  EXPECT_EQ(answer_of(at, "app_info")["ok"]["version"], "0.2.4");
  auto lines = log_lines(box);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(
      lines.front(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ INFO  qiv::app: starting Quorvex 0\.2\.4)")))
      << lines.front();
  // Start-up applies the autostart choice (on when never made): the entry runs this program.
  std::string entry = read_text(box.root() / "config" / "autostart" / "com.kelvo.pharmacypos.desktop");
  EXPECT_NE(entry.find("Exec=\"" + test_executable().string() + "\""), std::string::npos) << entry;
  // The token never reaches the log.
  EXPECT_EQ(read_text(box.data() / "logs" / "app.log").find(at.token), std::string::npos);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

// After an orderly stop the database file alone holds every committed row: losing the
// write-ahead log afterwards loses nothing.
TEST(ServeProgram, AnOrderlyStopFoldsTheLogIntoTheDatabaseFile) {
  Sandbox box;
  const fs::path wal = box.data() / "pharmacy.db-wal";
  const nlohmann::json count = {
      {"sql", "SELECT count(*) FROM app_meta WHERE key LIKE 'probe-%'"}, {"params", nlohmann::json::array()},
      {"method", "get"}};
  {
    SpawnedProgram program(test_executable(), kServeArgs, box.env());
    ServeAddress at = serve_address(program);
    ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
    for (int i = 0; i < 20; ++i) {
      nlohmann::json insert = {{"sql", "INSERT INTO app_meta (key, value) VALUES (?1, ?2)"},
                               {"params", {"probe-" + std::to_string(i), std::string(500, 'v')}},
                               {"method", "run"}};
      ASSERT_EQ(answer_of(at, "db_query", insert), nlohmann::json::parse(R"({"ok":[]})"));
    }
    ASSERT_GT(fs::file_size(wal), 0u);  // the rows are in the log while the program runs
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(), 0);
  }
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << fs::file_size(wal);

  fs::remove(wal);
  fs::remove(box.data() / "pharmacy.db-shm");
  SpawnedProgram again(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(again);
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
  EXPECT_EQ(answer_of(at, "db_query", count), nlohmann::json::parse(R"({"ok":[20]})"));
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(ServeProgram, ShellPluginsAnswerOnTheServeChannel) {
  Sandbox box;
  nlohmann::json settings = {{"dialogs", {{"folder", "/tmp/chosen-folder"}, {"file", "/tmp/chosen.qivbak"}}}};
  SpawnedProgram program(test_executable(), kServeArgs, box.env(settings));
  ServeAddress at = serve_address(program);

  struct Case {
    std::string command;
    nlohmann::json args;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      // No window, nobody to ask: the folder or file named by the test settings.
      {"dialog:choose_folder", {}, R"({"ok":"/tmp/chosen-folder"})"},
      {"dialog:open_file", {{"filters", {{{"name", "Sheets"}, {"extensions", {"xlsx"}}}}}}, R"({"ok":"/tmp/chosen.qivbak"})"},
      {"dialog:open_file", {{"filters", "xlsx"}},
       R"({"err":"invalid args `filters` for command `dialog:open_file`: invalid type: string \"xlsx\", expected a list of {name, extensions} filters"})"},
      // Addresses outside the allow-list never reach a handler.
      {"opener:open_url", {{"url", "https://example.com/"}}, R"({"err":"not allowed to open https://example.com/"})"},
      {"opener:open_url", {{"url", "https://owner.quorvex.example.evil.com/"}},
       R"({"err":"not allowed to open https://owner.quorvex.example.evil.com/"})"},
      {"opener:open_url", {}, R"({"err":"invalid args `url` for command `opener:open_url`: command opener:open_url missing required key url"})"},
      {"process:exit", {{"code", "1"}},
       R"({"err":"invalid args `code` for command `process:exit`: invalid type: string \"1\", expected i64"})"},
      {"updater:check", {}, R"({"err":"plugin updater not found"})"},
      // The window's look: no window to change, so the calls succeed doing nothing.
      {"window:set_theme", {{"theme", "dark"}}, R"({"ok":null})"},
      {"window:set_theme", {{"theme", "sepia"}}, R"({"err":"theme must be \"dark\" or \"light\""})"},
      {"window:set_background_color", {{"color", "#0f1315"}}, R"({"ok":null})"},
      {"window:set_background_color", {{"color", "red"}}, R"({"err":"color must be #rrggbb"})"},
      {"dialog:save_file", {}, R"({"err":"Command dialog:save_file not found"})"},
  };
  for (const auto& c : cases) {
    auto answer = call_command(at, c.command, c.args);
    EXPECT_EQ(answer.status, 200) << c.command;
    EXPECT_EQ(answer.body, c.envelope) << c.command << " " << c.args.dump();
  }

  // The page may end the program through the process plug-in.
  call_command(at, "process:exit", {{"code", 3}});
  EXPECT_EQ(program.wait_exit(), 3);
}

TEST(ServeProgram, ThePageCannotRekeyTheStoreCopyItOutOrDropItsGuards) {
  Sandbox box;
  const std::string store_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const fs::path leak = box.root() / "leak.db";
  {
    SpawnedProgram program(test_executable(), kServeArgs, box.env());
    ServeAddress at = serve_address(program);
    ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
    nlohmann::json store_step = {{"sql", "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)"},
                                 {"params", {store_id}}};
    ASSERT_EQ(answer_of(at, "db_batch", {{"steps", {store_step}}})["ok"], nlohmann::json::array({1}));

    auto rekey = answer_of(at, "db_query", {{"sql", "PRAGMA rekey = 'x'"}, {"params", nlohmann::json::array()},
                                            {"method", "run"}});
    EXPECT_EQ(rekey["err"], nlohmann::json::parse(
        R"({"code":"DB_ERROR","message":"this statement is not allowed from the page: not authorized"})"));
    nlohmann::json copy_out = {
        {{"sql", "ATTACH DATABASE '" + leak.string() + "' AS leak KEY ''"}},
        {{"sql", "SELECT sqlcipher_export('leak')"}},
    };
    auto copied = answer_of(at, "db_batch", {{"steps", copy_out}});
    EXPECT_EQ(copied["err"]["code"], "DB_ERROR");
    EXPECT_EQ(copied["err"]["message"], "this statement is not allowed from the page: not authorized");
    EXPECT_FALSE(fs::exists(leak));
    // The audit trail's guard, and the schema table behind every guard, stay out of reach.
    auto dropped = answer_of(at, "db_query", {{"sql", "DROP TRIGGER trg_audit_log_no_delete"},
                                              {"params", nlohmann::json::array()}, {"method", "run"}});
    EXPECT_EQ(dropped["err"], rekey["err"]);
    auto unlocked = answer_of(at, "db_batch", {{"steps", {{{"sql", "PRAGMA writable_schema = ON"}}}}});
    EXPECT_EQ(unlocked["err"], rekey["err"]);
    EXPECT_EQ(answer_of(at, "db_query", {{"sql", "PRAGMA quick_check"}, {"params", nlohmann::json::array()},
                                         {"method", "all"}})["ok"],
              nlohmann::json::parse(R"([["ok"]])"));
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait_exit(), 0);
  }
  // The next start opens the store with the key the keystore holds, its guards in place.
  SpawnedProgram again(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(again);
  EXPECT_EQ(answer_of(at, "startup")["ok"], nlohmann::json({{"status", "ready"}, {"storeId", store_id}}));
  auto guard = answer_of(at, "db_query",
                         {{"sql", "SELECT name FROM sqlite_master WHERE name = 'trg_audit_log_no_delete'"},
                          {"params", nlohmann::json::array()},
                          {"method", "values"}});
  EXPECT_EQ(guard["ok"], nlohmann::json::parse(R"([["trg_audit_log_no_delete"]])"));
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0);
}

// A replace deletes the row it meets, which fires the delete guard only while trigger recursion
// is on: the page may not switch it off, and the store itself refuses an insert that meets a row.
TEST(ServeProgram, ThePageCannotReplaceAnAuditRow) {
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(program);
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
  const nlohmann::json no_params = nlohmann::json::array();
  auto query = [&](const std::string& sql, const char* method) {
    return answer_of(at, "db_query", {{"sql", sql}, {"params", no_params}, {"method", method}});
  };
  ASSERT_EQ(answer_of(at, "db_batch",
                      {{"steps", {{{"sql", "INSERT INTO audit_log (id, store_id, action, created_at) "
                                           "VALUES ('a1', 's1', 'sales.completed', 1)"}}}}})["ok"],
            nlohmann::json::array({1}));
  EXPECT_EQ(query("PRAGMA recursive_triggers = OFF", "run")["err"]["message"],
            "this statement is not allowed from the page: not authorized");
  ASSERT_EQ(query("PRAGMA recursive_triggers", "values")["ok"], nlohmann::json::parse("[[1]]"));

  const std::string values = " INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 's1', 'x', 2)";
  const nlohmann::json refused = {{"code", "DB_ERROR"}, {"message", "database error: append-only table: audit_log"}};
  const std::vector<std::string> replaces = {
      "INSERT OR REPLACE" + values, "REPLACE" + values,
      // The same row met by its rowid under a new id.
      "INSERT OR REPLACE INTO audit_log (rowid, id, store_id, action, created_at) VALUES (1, 'a2', 's1', 'x', 2)"};
  for (const std::string& sql : replaces) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(answer_of(at, "db_batch", {{"steps", {{{"sql", sql}}}}})["err"], refused);
    EXPECT_EQ(query(sql, "run")["err"], refused);
  }
  EXPECT_EQ(query("SELECT rowid, id, action, created_at FROM audit_log", "all")["ok"],
            nlohmann::json::parse(R"([[1,"a1","sales.completed",1]])"));
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServeProgram, SecondStartHandsOverAndEndsWithZero) {
  Sandbox box;
  SpawnedProgram first(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(first);

  SpawnedProgram second(test_executable(), kServeArgs, box.env());
  EXPECT_EQ(second.wait_exit(), 0) << second.error_output();
  EXPECT_EQ(second.output().find("serving on"), std::string::npos);

  EXPECT_EQ(answer_of(at, "app_info")["ok"]["version"], "0.2.4");
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

// No PC runs a hub yet (the sandbox's LAN port is 0): the main PC's pairing commands answer
// as with the hub not started.
TEST(ServeProgram, PairingCommandsAnswerAsWithTheHubNotStarted) {
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(program);
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
  struct Case {
    std::string command;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      {"lan_pairing_code",
       R"({"err":{"code":"LAN_NOT_LISTENING","message":"This PC cannot serve counters now: not started"}})"},
      {"lan_counters_seen", R"({"ok":[]})"},
      {"lan_cancel_pairing", R"({"ok":null})"},
  };
  for (const Case& c : cases) {
    auto answer = call_command(at, c.command);
    EXPECT_EQ(answer.status, 200) << c.command;
    EXPECT_EQ(answer.body, c.envelope) << c.command;
  }
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServeProgram, SavedPairingStartsInCounterMode) {
  Sandbox box;
  std::ofstream(box.data() / "counter.json") << "{}";
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  serve_address(program);
  auto lines = log_lines(box);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("starting Quorvex 0.2.4"), std::string::npos);
  EXPECT_NE(lines.back().find("INFO  qiv::app: counter mode"), std::string::npos) << lines.back();
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ServeProgram, StartUpErrorsArePrintedAndEndNonZero) {
  struct Case {
    std::map<std::string, std::string> env_changes;
    std::vector<std::string> args;
    std::string stderr_start;
  };
  const std::vector<Case> cases = {
      // No data directory can be found without HOME, XDG_DATA_HOME or QIV_DATA_DIR.
      {{{"HOME", ""}, {"XDG_DATA_HOME", ""}, {"QIV_DATA_DIR", ""}}, kServeArgs,
       "error while running Quorvex: "},
      {{}, {"--serve", "--port", "eighty"},
       "error while running Quorvex: --port needs a port number from 0 to 65535, not \"eighty\""},
  };
  for (const auto& c : cases) {
    Sandbox box;
    SpawnedProgram program(test_executable(), c.args, box.env(nlohmann::json::object(), c.env_changes));
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(program.error_output().rfind(c.stderr_start, 0), 0u) << program.error_output();
    EXPECT_EQ(program.output().find("serving on"), std::string::npos);
  }
}

// An update renames a new build over the program file while the old one runs. The restart
// must run the new file (the install path read at start), and the new image must take the
// single-instance lock itself.
TEST(ServeProgram, RestartRunsTheFileNowAtTheInstallPath) {
  Sandbox box;
  fs::path bin = box.root() / "bin";
  fs::create_directories(bin);
  fs::path installed = bin / "qiv-pos-test";
  fs::copy_file(test_executable(), installed);

  SpawnedProgram program(installed, kServeArgs, box.env());
  ServeAddress before = serve_address(program);

  fs::path update = bin / "qiv-pos-test.new";
  fs::copy_file(test_executable(), update);
  fs::rename(update, installed);
  struct stat new_file {};
  ASSERT_EQ(::stat(installed.c_str(), &new_file), 0);

  // The call never answers: the process image is replaced while it runs.
  auto answer = call_command(before, "process:restart");
  EXPECT_EQ(answer.status, 0) << answer.body;
  ServeAddress after = serve_address(program);
  ASSERT_NE(after.port, 0);
  EXPECT_NE(after.token, before.token);

  std::error_code ec;
  fs::path image = fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe", ec);
  EXPECT_EQ(image, installed) << "the restarted image is " << image;
  struct stat running {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(program.pid()) + "/exe").c_str(), &running), 0);
  EXPECT_EQ(running.st_ino, new_file.st_ino);

  EXPECT_EQ(answer_of(after, "app_info")["ok"]["version"], "0.2.4");
  // The old image's listening socket went with it.
  if (after.port != before.port) {
    EXPECT_EQ(call_command(before, "app_info").status, 0);
  }

  SpawnedProgram second(installed, kServeArgs, box.env());
  EXPECT_EQ(second.wait_exit(), 0) << second.error_output();
  EXPECT_EQ(second.output().find("serving on"), std::string::npos);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  auto lines = log_lines(box);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("starting Quorvex") != std::string::npos; }),
            2);
}

// A raw control character, DEL, a C1 control (next line among them) or a line or paragraph
// separator: what a viewer may take for a line break or an instruction. None when the line
// has none.
std::optional<std::size_t> raw_control_at(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    if (b < 0x20 || b == 0x7F || (b == 0xC2 && next >= 0x80 && next <= 0x9F) ||
        (b == 0xE2 && next == 0x80 && i + 2 < line.size() &&
         (line[i + 2] == '\xA8' || line[i + 2] == '\xA9'))) {
      return i;
    }
  }
  return std::nullopt;
}

TEST(ServeProgram, OutsideTextIsWrittenToTheLogOneEscapedLinePerRecord) {
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(program);

  struct Case {
    std::string message, written;
  };
  const std::string a3999(3999, 'a');
  const std::vector<Case> cases = {
      // The page's own report keeps its stack, on its one line.
      {"TypeError: x is undefined\n    at render (app.js:10:5)\n    at main (app.js:1:1)",
       "TypeError: x is undefined\\n    at render (app.js:10:5)\\n    at main (app.js:1:1)"},
      {"boom\n2024-01-01 00:00:00Z INFO  qiv::db: database opened (forged)",
       "boom\\n2024-01-01 00:00:00Z INFO  qiv::db: database opened (forged)"},
      {"hidden\rshown", "hidden\\rshown"},
      {"bell\x01\x7f\x1b[31m", "bell\\u0001\\u007F\\u001B[31m"},
      // What some viewers show as line breaks.
      {"next\u0085line\u2028sep\u2029para", "next\\u0085line\\u2028sep\\u2029para"},
      // Cut to 4,000 characters before escaping: the 4,000th is the line feed, kept whole.
      {a3999 + "\nafter the cut", a3999 + "\\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of(at, "log_client_error", {{"message", c.message}}).dump(), R"({"ok":null})");
  }

  // A folder the user picked, named with what would forge a line, still gets its archive.
  const fs::path folder = box.root() / "a\nb\r\x1b[31m\x07";
  auto made = answer_of(at, "create_diagnostics", {{"destDir", folder.string()}});
  ASSERT_TRUE(made["ok"].is_string()) << made.dump();
  EXPECT_EQ(fs::path(made["ok"].get<std::string>()).parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(made["ok"].get<std::string>()));

  // A relative folder is refused, whatever the program's working folder: nothing is made
  // there. Nor does a huge folder name come back whole.
  const std::string relative = "qiv-diag-" + box.root().filename().string() + "\nb\r\x1b[31m\x07";
  const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/cwd");
  const std::string huge(10 * 1024 * 1024, 'd');
  for (const std::string& dest : {relative, huge, "/" + huge}) {
    auto refused = answer_of(at, "create_diagnostics", {{"destDir", dest}});
    EXPECT_EQ(refused["err"]["code"], "IO_ERROR");
    EXPECT_LT(refused["err"]["message"].get<std::string>().size(), 300u);
  }
  EXPECT_FALSE(fs::exists(cwd / relative));

  const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ (ERROR|WARN |INFO |DEBUG) \S+: .*)");
  const std::string ui = " ERROR qiv::ui: ";
  std::vector<std::string> written;
  const std::string archive_line = " INFO  qiv::diagnostics: diagnostics saved to " + box.root().string() +
                                   "/a\\nb\\r\\u001B[31m\\u0007/" +
                                   fs::path(made["ok"].get<std::string>()).filename().string();
  bool archive_logged = false;
  for (const std::string& line : log_lines(box)) {
    EXPECT_TRUE(std::regex_match(line, record)) << "a line that is no record: " << line;
    EXPECT_EQ(raw_control_at(line), std::nullopt) << line;
    auto at_ui = line.find(ui);
    if (at_ui != std::string::npos) written.push_back(line.substr(at_ui + ui.size()));
    archive_logged |= line.ends_with(archive_line);
  }
  EXPECT_TRUE(archive_logged);
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written[i], cases[i].written) << i;

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

// A kibibyte figure of /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

TEST(ServeProgram, CostlySecretChecksWaitTheirTurnWhileQuickCommandsAnswer) {
  // "counter-pin-4821" at the highest memory cost a check accepts (256 MiB), made once with
  // libargon2; each check takes seconds.
  const std::string hash =
      "$argon2id$v=19$m=262144,t=4,p=1$UVhfZm10e4KJkJeepayzug$jsBLoGUjaRMuWBGart4F4P+UJIxZdEeofU+8qiuuzWw";
  constexpr long kCheckKib = 262144;
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(program);
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
  const long idle_kib = status_kib(program.pid(), "VmRSS");
  ASSERT_GT(idle_kib, 0);

  std::mutex mutex;
  std::vector<std::string> answered;  // in the order the answers arrived
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    answered.push_back(what);
  };
  std::vector<std::future<nlohmann::json>> checks;
  for (int i = 0; i < 8; ++i) {
    const std::string secret = i % 2 == 0 ? "counter-pin-4821" : "counter-pin-4822";
    checks.push_back(std::async(std::launch::async, [&, secret] {
      auto answer = answer_of(at, "verify_secret", {{"hash", hash}, {"secret", secret}});
      note("verify_secret");
      return answer;
    }));
  }
  // Ask only once a check is under way, which the first hash's memory shows.
  const auto give_up = std::chrono::steady_clock::now() + testing::kPatience;
  while (status_kib(program.pid(), "VmRSS") < idle_kib + kCheckKib / 2 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(status_kib(program.pid(), "VmRSS"), idle_kib + kCheckKib / 2) << "no check started";
  EXPECT_EQ(answer_of(at, "app_info")["ok"]["version"], "0.2.4");
  note("app_info");
  EXPECT_EQ(answer_of(at, "db_query", {{"sql", "SELECT 7 AS n"}, {"params", nlohmann::json::array()},
                                       {"method", "get"}})
                .dump(),
            R"({"ok":[7]})");
  note("db_query");

  for (int i = 0; i < 8; ++i) EXPECT_EQ(checks[i].get().dump(), i % 2 == 0 ? R"({"ok":true})" : R"({"ok":false})");
  ASSERT_EQ(answered.size(), 10u);
  EXPECT_EQ(answered[0], "app_info");
  EXPECT_EQ(answered[1], "db_query");
  // Each running check holds its 256 MiB: the peak shows that no more than two ran at once.
  EXPECT_LT(status_kib(program.pid(), "VmHWM"), idle_kib + 3 * kCheckKib);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace qiv
