/*
 * Tests the autostart commands and start-up rule, the boot progress command and the client error
 * log against real files under a temporary root. The fixture redirects the environment and the log
 * there, and run() takes a command through its two steps, preparing the body from the arguments
 * and then calling it. The autostart tests look at the choice file, the desktop entry and the log
 * as well as the reply, since a command that fails can still have saved part of its work. In a
 * window build GLib also reads the written entry and launches a program from it.
 */
#include "apps/pos/commands/app_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "apps/pos/autostart.h"
#include "apps/pos/command_services.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"

#ifdef QIV_HAS_WINDOW
#include <gio/gdesktopappinfo.h>
#endif

namespace qiv {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every test runs in its own folders: the data directory, HOME and XDG_CONFIG_HOME point into
// a temporary root (the process environment too, for the command bodies), and the log goes
// to the temporary data directory.
class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qiv-appcmd-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    data_dir_ = root_ / "data";
    config_ = root_ / "config";
    entry_ = config_ / "autostart" / "com.kelvo.pharmacypos.desktop";
    // The old values are kept before they are overwritten. A variable that was not set is stored
    // as nullopt, so TearDown can unset it again instead of leaving it as an empty string.
    for (const char* name : {"QIV_DATA_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* old = std::getenv(name);
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv("QIV_DATA_DIR", data_dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
    services_->install_path = "/opt/quorvex/qiv-pos";
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    // The error_code overload reports a failed removal through ec, so a leftover file does not
    // throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Answers XDG_CONFIG_HOME alone, so code given this lookup sees HOME as unset. The path is
  // copied into the lambda, which therefore does not depend on the fixture's lifetime.
  EnvLookup env() const {
    return [config = config_](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_CONFIG_HOME") return config.string();
      return std::nullopt;
    };
  }

  // Refused arguments come back as an error with code ARGS, so a test handles one result type for
  // both steps. The command name must be a registered one, because the lookup result is used
  // directly. The body runs on the calling thread.
  CommandResult run(const char* command, const nlohmann::json& args) {
    CommandArgs decoded(command, args);
    CommandContext ctx{state_, services_};
    ArgResult<CommandBody> body = find_command(command)->prepare(decoded, ctx);
    if (!body.ok()) return err(AppError{"ARGS", body.error()});
    return body.value()();
  }

  std::string log_text() const { return read_file(logs_dir(data_dir_) / "app.log"); }

  std::filesystem::path root_, data_dir_, config_, entry_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  std::shared_ptr<AppState> state_ =
      new_app_state(new_service_state("/nonexistent", {}, MachineId{}), nullptr, nullptr);
  std::shared_ptr<CommandServices> services_ = std::make_shared<CommandServices>();
};

TEST_F(AppCommandsTest, StartupRuleReadsTheSavedChoice) {
  struct Case {
    std::optional<std::string> content;  // nullopt: no autostart.txt
    bool on;
  };
  // Only the lower-case word "off", with white space around it ignored, turns the entry off. Other
  // text, an empty file and a missing file all count as on.
  const Case cases[] = {
      {"off", false}, {"off\n", false}, {" off ", false}, {"\toff\r\n", false},
      {"OFF", true},  {"junk", true},   {"on", true},     {"", true},
      {std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.value_or("(missing)"));
    // Emptying the folder takes the previous case's choice file with it, which the missing-file
    // case depends on.
    std::filesystem::remove_all(data_dir_);
    std::filesystem::create_directories(data_dir_);
    if (c.content) write_file(autostart_choice_path(data_dir_), *c.content);
    // A stale entry from an earlier run, naming another program: rewritten or removed.
    write_file(entry_, "[Desktop Entry]\nType=Application\nExec=/old/place/qiv-pos\n");
    apply_autostart_setting(data_dir_, "/opt/quorvex/qiv-pos", env());
    EXPECT_EQ(std::filesystem::exists(entry_), c.on);
    if (c.on) {
      EXPECT_TRUE(autostart_query(entry_));
      // The newline in the searched text proves that the line ends right after the quoted path,
      // with no arguments behind it.
      EXPECT_NE(read_file(entry_).find("Exec=\"/opt/quorvex/qiv-pos\"\n"), std::string::npos);
    }
  }
  EXPECT_EQ(log_text().find("WARN"), std::string::npos);
}

TEST_F(AppCommandsTest, StartupRuleWarnsAndGoesOnWhenTheEntryCannotBeWritten) {
  // A plain file where the folder belongs makes the write fail even for root, whom permission bits
  // would not stop.
  write_file(config_ / "autostart", "a file where the folder should be");
  apply_autostart_setting(data_dir_, "/opt/quorvex/qiv-pos", env());
  EXPECT_NE(log_text().find("WARN  qiv::app: could not set Quorvex to start with Windows: "), std::string::npos);
}

TEST_F(AppCommandsTest, AutostartSetSavesTheChoiceThenTheEntry) {
  CommandResult on = run("autostart_set", {{"enabled", true}});
  ASSERT_TRUE(on.ok()) << on.error().message;
  EXPECT_EQ(on.value(), true);
  EXPECT_EQ(read_file(autostart_choice_path(data_dir_)), "on");
  EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value(), true);

  CommandResult off = run("autostart_set", {{"enabled", false}});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off.value(), false);
  EXPECT_EQ(read_file(autostart_choice_path(data_dir_)), "off");
  EXPECT_FALSE(std::filesystem::exists(entry_));
  EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value(), false);
  // Off again, with no entry left: still a success.
  EXPECT_EQ(run("autostart_set", {{"enabled", false}}).value(), false);

  std::string log = log_text();
  EXPECT_NE(log.find("INFO  qiv::app: start with Windows turned on\n"), std::string::npos);
  EXPECT_NE(log.find("INFO  qiv::app: start with Windows turned off\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(autostart_choice_path(data_dir_).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. Both the choice file and its
  // directory must be closed to group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(data_dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AppCommandsTest, AutostartSetFailureIsAnIoErrorAndKeepsTheNewChoice) {
  // Starting from a saved "off" makes the "on" found further down proof that the failing call
  // itself wrote it: the choice is saved before the entry is tried.
  ASSERT_TRUE(run("autostart_set", {{"enabled", false}}).ok());
  write_file(config_ / "autostart", "a file where the folder should be");
  CommandResult r = run("autostart_set", {{"enabled", true}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO_ERROR");
  EXPECT_EQ(r.error().message.rfind("io error: ", 0), 0u) << r.error().message;
  EXPECT_EQ(read_file(autostart_choice_path(data_dir_)), "on");
  EXPECT_EQ(log_text().find("turned on"), std::string::npos);

  // No install path known: turning it on cannot name the program.
  std::filesystem::remove(config_ / "autostart");
  // The blocking file is gone by now, so the next failure can only come from the empty install
  // path.
  services_->install_path.clear();
  CommandResult no_path = run("autostart_set", {{"enabled", true}});
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.error().code, "IO_ERROR");
  EXPECT_FALSE(std::filesystem::exists(entry_));
}

TEST_F(AppCommandsTest, AutostartGetAsksOnlyWhetherAnEntryReads) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool found;
  };
  // The Exec value has to parse, not merely exist. The file of the last row holds a single
  // backslash before the inner quote, which is no valid key-file escape; the writer doubles that
  // backslash.
  const Case cases[] = {
      {"an entry naming another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --x\n", true},
      {"an entry with a comment and spaces", "# made by hand\n[Desktop Entry]\nExec = \"/a b/c\"\n", true},
      {"no entry", std::nullopt, false},
      {"no Exec line", "[Desktop Entry]\nType=Application\n", false},
      {"Exec in another group", "[Desktop Action x]\nExec=/usr/bin/other\n", false},
      {"an invalid escape", "[Desktop Entry]\nExec=\"/a\\\"b\"\n", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(config_);
    if (c.content) write_file(entry_, *c.content);
    EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value(), c.found) << c.name;
  }
  // A folder where the entry should be does not read.
  std::filesystem::remove_all(config_);
  std::filesystem::create_directories(entry_);
  EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value(), false);
}

// Traced for back\z: quoting turns the one backslash into two, and string escaping turns those
// into four. The spaces need nothing beyond the surrounding quotes.
TEST(AutostartEntry, ExecValueFollowsTheDesktopEntryRules) {
  // Quoted; ", `, $ and \ take a backslash, which the string escaping then doubles; % doubles.
  EXPECT_EQ(desktop_exec_value("/a b/\"q\" $x `y` back\\z 100%"),
            R"("/a b/\\"q\\" \\$x \\`y\\` back\\\\z 100%%")");
}

#ifdef QIV_HAS_WINDOW
// The Exec line as a desktop session reads it: GLib's key-file parser undoes the string
// escapes, "%%" stands for "%" (any other field code would change the command), and GLib's
// shell-quote parser splits the arguments.
std::optional<std::vector<std::string>> exec_argv_by_glib(const std::filesystem::path& entry) {
  GKeyFile* file = g_key_file_new();
  // Stays empty when the file does not load, has no Exec, holds a field code or cannot be split,
  // so comparing the result with an expected list fails in each of these cases.
  std::optional<std::vector<std::string>> argv;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    bool field_code = false;
    for (const char* p = exec ? exec : ""; *p; ++p) {
      if (*p != '%') {
        expanded.push_back(*p);
      } else if (p[1] == '%') {
        expanded.push_back('%');
        // Steps over the second sign of the pair, so "100%%" becomes "100%". A single % at the
        // very end has the terminator after it and counts as a field code.
        ++p;
      } else {
        field_code = true;
      }
    }
    gchar** parsed = nullptr;
    if (exec && !field_code && g_shell_parse_argv(expanded.c_str(), nullptr, &parsed, nullptr)) {
      argv.emplace();
      // The strings are copied out because g_strfreev frees the array together with its elements.
      for (gchar** a = parsed; *a; ++a) argv->push_back(*a);
      g_strfreev(parsed);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

TEST_F(AppCommandsTest, ExecPathRoundTripsThroughGLib) {
  const std::string odd = "odd dir \"q\" $HOME `id` back\\slash 'x' ; tab\there";
  // The second folder name adds a bare percent sign, text that looks like a field code and an
  // already doubled percent sign; all must come back unchanged.
  for (const std::string& dir : {odd, odd + " 100% %u %%"}) {
    SCOPED_TRACE(dir);
    std::filesystem::path program = root_ / dir / "qiv pos";
    // Nothing exists at this path yet: writing and querying an entry do not need the program to be
    // there.
    ASSERT_TRUE(autostart_write(entry_, program).ok());
    ASSERT_TRUE(autostart_query(entry_));
    EXPECT_EQ(exec_argv_by_glib(entry_), std::vector<std::string>{program.string()}) << read_file(entry_);
  }

  // And GLib's own launcher runs the program at that path. (Its loader checks that the program
  // exists without first turning "%%" into "%", so this half uses a path without "%".)
  std::filesystem::path program = root_ / odd / "qiv pos";
  std::filesystem::path out = root_ / "argv0.txt";
  // The script stores its own $0 without a newline, so the output file holds exactly the path it
  // was started by.
  write_file(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + out.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  ASSERT_TRUE(autostart_write(entry_, program).ok());
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_.c_str());
  ASSERT_NE(info, nullptr) << read_file(entry_);
  GPid pid = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the program a direct child that GLib does not collect, which
  // the waitpid below relies on. The callback hands over its process id.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; }, &pid, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error ? error->message : "");
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waiting for the script to end makes sure its output is complete before it is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(read_file(out), program.string());
}
#endif

TEST_F(AppCommandsTest, BootProgressAnswersWhileTheDatabaseMutexIsHeld) {
  state_->migrating->store(true);
  std::unique_lock lock(state_->db->mutex);
  auto answer = std::async(std::launch::async, [this] { return run("boot_progress", nlohmann::json::object()); });
  // A generous bound only so a regression fails instead of hanging the run.
  bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The lock must go before the assertion. If the command were blocked on the mutex, a return from
  // the test would destroy the future first, and that destructor waits for the task while the lock
  // is still held.
  lock.unlock();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get().value().dump(), R"({"migrating":true})");
}

TEST_F(AppCommandsTest, LogClientErrorKeepsTheFirst4000CharactersWhole) {
  // Characters of 1, 2, 3 and 4 bytes in turn, so a cut by bytes would split one.
  const char* chars[] = {"a", "\u00e9", "\u20ac", "\U0001F600"};
  // One below the limit, the limit itself, one above and well above. The 4000 kept characters are
  // 1000 rounds of 1+2+3+4 bytes, so 10000 bytes.
  for (std::size_t count : {3999u, 4000u, 4001u, 5000u}) {
    SCOPED_TRACE(count);
    std::string message, expected;
    for (std::size_t i = 0; i < count; ++i) {
      message += chars[i % 4];
      if (i < 4000) expected += chars[i % 4];
    }
    // Each count logs to a folder of its own, so the file holds no message from an earlier round.
    ASSERT_TRUE(redirect_logger_for_tests(root_ / ("log-" + std::to_string(count))));
    CommandResult r = run("log_client_error", {{"message", message}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().is_null());
    std::string log = read_file(logs_dir(root_ / ("log-" + std::to_string(count))) / "app.log");
    const std::string marker = "Z ERROR qiv::ui: ";
    std::size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The comparison runs to the end of the file, so a truncation mark or any later line would
    // fail it too.
    EXPECT_EQ(log.substr(at + marker.size()), expected + "\n");
  }
}

}  // namespace
}  // namespace qiv
