// The real program in serve mode: its serve line, first log line and autostart entry, one
// instance per data directory, the close signal, a counter's start, start-up errors, the
// shell plug-ins on the serve channel, the page's SQL kept away from the store's key, and a
// restart after an update renamed a new build over the program file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::parse_serve_line;
using testing::read_text;
using testing::Sandbox;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};

ServeAddress serve_address(SpawnedProgram& program) {
  auto line = program.next_line_starting("serving on ");
  EXPECT_TRUE(line) << "no serve line; stderr: " << program.error_output();
  auto at = line ? parse_serve_line(*line) : std::nullopt;
  EXPECT_TRUE(at) << "malformed serve line: " << line.value_or("");
  return at.value_or(ServeAddress{});
}

nlohmann::json answer_of(const ServeAddress& at, const std::string& command,
                         const nlohmann::json& args = nlohmann::json::object()) {
  auto answer = call_command(at, command, args);
  EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
  return nlohmann::json::parse(answer.body, nullptr, false);
}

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

TEST(ServeProgram, ShellPluginsAnswerOnTheServeChannel) {
  Sandbox box;
  nlohmann::json settings = {{"dialogs", {{"folder", "/tmp/chosen-folder"}}}};
  SpawnedProgram program(test_executable(), kServeArgs, box.env(settings));
  ServeAddress at = serve_address(program);

  struct Case {
    std::string command;
    nlohmann::json args;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      // No window, nobody to ask: the folder named by the test setting, or null.
      {"dialog:choose_folder", {}, R"({"ok":"/tmp/chosen-folder"})"},
      {"dialog:open_file", {{"filters", {{{"name", "Sheets"}, {"extensions", {"xlsx"}}}}}}, R"({"ok":null})"},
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

TEST(ServeProgram, ThePageCannotRekeyTheStoreOrCopyItOut) {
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
    EXPECT_EQ(answer_of(at, "db_query", {{"sql", "PRAGMA quick_check"}, {"params", nlohmann::json::array()},
                                         {"method", "all"}})["ok"],
              nlohmann::json::parse(R"([["ok"]])"));
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait_exit(), 0);
  }
  // The next start opens the store with the key the keystore holds.
  SpawnedProgram again(test_executable(), kServeArgs, box.env());
  ServeAddress at = serve_address(again);
  EXPECT_EQ(answer_of(at, "startup")["ok"], nlohmann::json({{"status", "ready"}, {"storeId", store_id}}));
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0);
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

}  // namespace
}  // namespace qiv
