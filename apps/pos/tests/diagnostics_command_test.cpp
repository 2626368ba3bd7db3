/*
 * Runs the create_diagnostics command through the real dispatcher and checks the zip archive it
 * leaves on disk. The fixture builds a service state in a temporary folder; call() dispatches the
 * command and waits for its answer. A successful answer is the archive's path, which
 * archive_summary() opens again to read the summary back, while bad arguments and an unusable
 * folder must come back as two different kinds of error.
 */
#include "apps/pos/dispatcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <zip.h>

#include "apps/pos/command_services.h"

namespace qiv {
namespace {

// The archive's summary.json, parsed; null when it cannot be read.
nlohmann::json archive_summary(const std::filesystem::path& archive) {
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (zip == nullptr) return nullptr;
  zip_stat_t st;
  // zip_stat fills in the size that the read below relies on, so the entry is opened only when
  // that succeeded.
  zip_file_t* f = zip_stat(zip, "summary.json", 0, &st) == 0 ? zip_fopen(zip, "summary.json", 0) : nullptr;
  std::string text(f != nullptr ? st.size : 0, '\0');
  if (f != nullptr) {
    zip_fread(f, text.data(), st.size);
    zip_fclose(f);
  }
  zip_close(zip);
  // A missing entry leaves the text empty, which parses to a discarded value without throwing;
  // null comes from an archive that cannot be opened.
  return nlohmann::json::parse(text, nullptr, false);
}

class DiagnosticsCommandTest : public ::testing::Test {
 protected:
  DiagnosticsCommandTest()
      : state_(new_app_state(new_service_state(make_root() / "data", {}, MachineId{}), nullptr, nullptr)),
        dispatcher_(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_) {}
  ~DiagnosticsCommandTest() override { std::filesystem::remove_all(root_); }

  std::filesystem::path make_root() {
    char tmpl[] = "/tmp/qiv-diagnostics-command-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    return root_;
  }

  CommandAnswer call(const nlohmann::json& args) {
    std::promise<CommandAnswer> p;
    auto f = p.get_future();
    // The answer arrives through a callback, possibly on another thread. The promise lives on this
    // stack frame, so the function must wait for it before returning.
    EXPECT_TRUE(dispatcher_.dispatch("create_diagnostics", args,
                                     [&p](CommandAnswer a) { p.set_value(std::move(a)); }));
    return f.get();
  }

  // Must stay declared before state_: make_root() assigns it while state_ is being initialised, so
  // root_ has to be constructed by then.
  std::filesystem::path root_;
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  Dispatcher dispatcher_;
};

TEST_F(DiagnosticsCommandTest, AnswersThePathOfTheWrittenArchive) {
  // Neither folder exists yet; the command has to create both.
  std::filesystem::path dest = root_ / "picked" / "folder";
  CommandAnswer a = call({{"destDir", dest.string()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  std::filesystem::path written = a.value.get<std::string>();
  EXPECT_EQ(written.parent_path(), dest);
  EXPECT_TRUE(written.filename().string().starts_with("qiv-diagnostics-"));
  EXPECT_TRUE(std::filesystem::is_regular_file(written));
  // The summary carries the cloud status as the program reads it, not a placeholder.
  const nlohmann::json cloud = archive_summary(written)["cloud"];
  ASSERT_TRUE(cloud.is_object()) << cloud.dump();
  EXPECT_EQ(cloud["configured"], false);
  EXPECT_EQ(cloud["state"], "hidden");
}

TEST_F(DiagnosticsCommandTest, ArgumentErrorsAndFailuresAreReported) {
  CommandAnswer missing = call(nlohmann::json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "invalid args `destDir` for command `create_diagnostics`: command "
                           "create_diagnostics missing required key destDir");
  EXPECT_FALSE(call({{"destDir", 5}}).ok);

  std::filesystem::create_directories(root_ / "data");
  { std::ofstream(root_ / "data" / "a-file") << "x"; }
  // The parent of this folder is a regular file, so the folder cannot be created. The arguments
  // are fine, and the failure is therefore an object with a code, not plain text.
  CommandAnswer blocked = call({{"destDir", (root_ / "data" / "a-file" / "sub").string()}});
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.value["code"], "IO_ERROR");
}

}  // namespace
}  // namespace qiv
