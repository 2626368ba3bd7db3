/*
 * Saves, loads and removes the sealed counter record in a fresh temporary folder and checks both
 * the results and the bytes left on disk. The fixture builds a service state whose data directory
 * does not exist yet and whose machine key lies beside it. Tests either go through a save or write
 * a hand-made envelope straight to the file, sealed with the same key. The failure tests also
 * check what stays behind: the old file, the temporary file or a folder in the way.
 */
#include "libs/core/counter/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The mask drops the file-type bits, so a regular file with mode 0100600 gives 0600. If stat
// fails, the zeroed struct gives 0, which matches none of the modes expected here.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

CounterConfig sample_config() {
  CounterConfig c;
  c.main_address = "192.168.1.10";
  c.cert_sha256 = std::string(64, 'a');
  c.device_id = "dev-7";
  // 6 + 58 characters make 64, the same length as the fingerprint above.
  c.device_secret = "5ec7e7" + std::string(58, '0');
  c.store_id = "store-1";
  c.store_name = "Kelvo Pharmacy";
  c.main_name = "FRONT-DESK";
  c.device_name = "Till 2";
  c.paired_at = 1765700000123;
  return c;
}

class CounterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends with
    // them; a temporary or a literal would not do.
    std::string templ = (fs::temp_directory_path() / "qiv-counter-file-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    state_ = new_service_state(root_ / "data", {}, MachineId{});
    // The key's folder is outside the data directory, so making the key does not create the
    // directory whose absence the first test asserts.
    state_.vault.sealer = MachineSealer(root_ / "keys" / "machine.key");
    file_ = counter_file_path(state_.data_dir);
    // Must spell the temporary name the save uses; with another name, the checks that no temporary
    // file is left would pass without proving anything.
    temp_ = state_.data_dir / "counter.json.tmp";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The hex of `inner` sealed with `sealer`, as it stands in the envelope.
  static std::string sealed_hex(const MachineSealer& sealer, const std::string& inner) {
    auto blob = sealer.protect(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(inner.data()), inner.size()));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string. A failed seal therefore goes on as empty hex.
    EXPECT_TRUE(blob.ok());
    return blob.ok() ? hex_lower(blob->data(), blob->size()) : std::string();
  }

  fs::path root_;
  DbState state_;
  fs::path file_;
  fs::path temp_;
};

TEST_F(CounterFileTest, SaveWritesOneSealedCompactEnvelopeThatLoadsBack) {
  // The save has to make the directory itself, so the 0700 checked below is the mode the save gave
  // it.
  ASSERT_FALSE(fs::exists(state_.data_dir));
  const CounterConfig config = sample_config();
  auto saved = save_counter_config(state_, config);
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  EXPECT_EQ(mode_of(state_.data_dir), 0700u);
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_FALSE(fs::exists(temp_));
  const std::string bytes = read_file(file_);
  // regex_match must cover the whole text, so a space, a trailing newline or an upper-case hex
  // digit would fail it.
  EXPECT_TRUE(std::regex_match(bytes, std::regex(R"(^\{"version":1,"sealed":"[0-9a-f]+"\}$)"))) << bytes;
  // The secret consists of hex digits, so the pattern above could not rule out that it stands in
  // the file as plain text. This search does.
  EXPECT_EQ(bytes.find(config.device_secret), std::string::npos);
  EXPECT_EQ(bytes.find(config.store_name), std::string::npos);

  auto loaded = load_counter_config(state_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_TRUE(loaded->has_value());
  // The text holds every member in its order, so equal texts are equal records.
  EXPECT_EQ(counter_config_text(**loaded), counter_config_text(config));

  // A second save replaces the first (a move of the main PC).
  CounterConfig moved = config;
  moved.main_address = "192.168.1.44:48620";
  ASSERT_TRUE(save_counter_config(state_, moved).ok());
  auto reloaded = load_counter_config(state_);
  ASSERT_TRUE(reloaded.ok() && reloaded->has_value());
  EXPECT_EQ((*reloaded)->main_address, "192.168.1.44:48620");
  EXPECT_FALSE(fs::exists(temp_));
}

TEST_F(CounterFileTest, NoFileLoadsAsNoneAndRemovingTwiceSucceeds) {
  auto none = load_counter_config(state_);  // the data directory does not exist either
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(remove_counter_config(state_).ok());

  ASSERT_TRUE(save_counter_config(state_, sample_config()).ok());
  // A temporary file from an interrupted save is not part of the record: remove deletes only the
  // real file and leaves this one as it was.
  write_file(temp_, "left over");
  ASSERT_TRUE(remove_counter_config(state_).ok());
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(read_file(temp_), "left over");
  EXPECT_TRUE(remove_counter_config(state_).ok());

  auto after = load_counter_config(state_);
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->has_value());
}

TEST_F(CounterFileTest, DamagedOrForeignFilesFailWithoutTouchingThem) {
  const std::string inner = counter_config_text(sample_config());
  const std::string hex = sealed_hex(state_.vault.sealer, inner);
  // The same record sealed on another PC, whose machine key is another one.
  const std::string foreign_hex = sealed_hex(MachineSealer(root_ / "other" / "machine.key"), inner);
  // Cuts from the pairedAt member to the end and closes the object again, so {"a":1,"pairedAt":5}
  // becomes {"a":1}. This relies on pairedAt being the last member; one written after it would be
  // lost too.
  std::string without_paired_at = inner.substr(0, inner.find(",\"pairedAt\"")) + "}";
  std::string paired_at_as_text =
      without_paired_at.substr(0, without_paired_at.size() - 1) + ",\"pairedAt\":\"1\"}";
  // substr(1) drops the opening brace, which the new first member brings along.
  std::string extra_key_first = "{\"note\":\"x\"," + inner.substr(1);
  auto envelope = [](const std::string& version, const std::string& sealed) {
    return "{\"version\":" + version + ",\"sealed\":\"" + sealed + "\"}";
  };

  struct Case {
    const char* name;
    std::string text;
    const char* code;     // null: loads
    const char* prefix;   // the message's start
  };
  // A bad case should break one thing only. Dropping one digit makes the length odd, while putting
  // "zz" over two digits keeps it even, so that the digits themselves are refused. Version 256
  // fails but 0 and 7 load, so the number has a range yet is not compared with 1. The pairedAt
  // cases are sealed with the right key, so they fail after unsealing, in the inner text.
  const std::vector<Case> cases = {
      {"odd hex", envelope("1", hex.substr(1)), "IO_ERROR",
       "io error: counter.json: `sealed`: an odd number"},
      {"not hex", envelope("1", "zz" + hex.substr(2)), "IO_ERROR",
       "io error: counter.json: `sealed`: not a hex"},
      {"not JSON", "{\"version\":1,", "IO_ERROR", "io error: counter.json: "},
      {"repeated key", "{\"version\":1,\"version\":1,\"sealed\":\"" + hex + "\"}", "IO_ERROR",
       "io error: counter.json: "},
      {"version 256", envelope("256", hex), "IO_ERROR", "io error: counter.json: "},
      {"no version", "{\"sealed\":\"" + hex + "\"}", "IO_ERROR", "io error: counter.json: "},
      {"another PC's", envelope("1", foreign_hex), "VAULT_ERROR", "key protection failed: "},
      {"no pairedAt", envelope("1", sealed_hex(state_.vault.sealer, without_paired_at)), "IO_ERROR",
       "io error: counter.json: "},
      {"pairedAt as text", envelope("1", sealed_hex(state_.vault.sealer, paired_at_as_text)), "IO_ERROR",
       "io error: counter.json: "},
      {"version 7", envelope("7", hex), nullptr, nullptr},
      {"version 0, upper-case hex", envelope("0", [&] {
         std::string upper = hex;
         // toupper is undefined for negative values, hence the step through unsigned char.
         for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return upper;
       }()),
       nullptr, nullptr},
      {"members in another order, extra ones",
       "{\"sealed\":\"" + sealed_hex(state_.vault.sealer, extra_key_first) + "\",\"more\":[1],\"version\":1}",
       nullptr, nullptr},
  };
  fs::create_directories(state_.data_dir);
  for (const Case& c : cases) {
    write_file(file_, c.text);
    auto r = load_counter_config(state_);
    if (c.code == nullptr) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      ASSERT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ(counter_config_text(**r), inner) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << c.name << ": " << r.error().message;
    }
    // Checked for the loading cases too: a load does not rewrite upper-case hex, another version
    // or extra members into the form a save would write.
    EXPECT_EQ(read_file(file_), c.text) << c.name;
    EXPECT_FALSE(fs::exists(temp_)) << c.name;
  }
}

TEST_F(CounterFileTest, AFolderInThePlaceOfTheFileFailsEachCallWithTheSystemsText) {
  // This makes counter.json itself a folder, and one with content, since removing an empty folder
  // could succeed.
  fs::create_directories(file_ / "inside");

  auto load = load_counter_config(state_);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().code, "IO_ERROR");
  // Damaged content is reported with the file name in front; a failure of the system's own read is
  // not, and this tells the two apart.
  EXPECT_EQ(load.error().message.find("counter.json:"), std::string::npos) << load.error().message;
  // rfind finds the last occurrence, so position 0 means the prefix was not put on twice.
  EXPECT_EQ(load.error().message.rfind("io error: "), 0u) << load.error().message;  // said once

  // The temporary file is written; the rename over a folder fails and leaves it there.
  auto save = save_counter_config(state_, sample_config());
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error().code, "IO_ERROR");
  EXPECT_EQ(save.error().message.rfind("io error: "), 0u) << save.error().message;
  EXPECT_TRUE(fs::is_regular_file(temp_));

  auto remove = remove_counter_config(state_);
  ASSERT_FALSE(remove.ok());
  EXPECT_EQ(remove.error().code, "IO_ERROR");
  EXPECT_TRUE(fs::is_directory(file_ / "inside"));

  // A data directory that cannot be made.
  write_file(root_ / "plain", "x");
  // The parent of this data directory is a regular file, so the directory cannot be created.
  DbState blocked = new_service_state(root_ / "plain" / "data", {}, MachineId{});
  // A working sealer keeps a vault failure from taking the place of the folder failure.
  blocked.vault.sealer = state_.vault.sealer;
  auto no_folder = save_counter_config(blocked, sample_config());
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, "IO_ERROR");
}

TEST_F(CounterFileTest, ASealThatFailsLeavesThePreviousFileByteForByte) {
  ASSERT_TRUE(save_counter_config(state_, sample_config()).ok());
  const std::string before = read_file(file_);
  // The saved file opens only with this sealer's key, so it is kept to put back for the load at
  // the end.
  const MachineSealer working = state_.vault.sealer;

  // The machine key cannot be made: its folder is a regular file.
  write_file(root_ / "not-a-folder", "x");
  state_.vault.sealer = MachineSealer(root_ / "not-a-folder" / "machine.key");
  CounterConfig moved = sample_config();
  // A different address makes it visible at the end which of the two records is on disk.
  moved.main_address = "10.0.0.9";
  auto failed = save_counter_config(state_, moved);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "VAULT_ERROR");
  EXPECT_TRUE(failed.error().message.starts_with("key protection failed: ")) << failed.error().message;
  EXPECT_EQ(read_file(file_), before);
  // With no temporary file either, the failed seal left nothing half written in the data
  // directory.
  EXPECT_FALSE(fs::exists(temp_));

  state_.vault.sealer = working;
  auto loaded = load_counter_config(state_);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ((*loaded)->main_address, "192.168.1.10");
}

}  // namespace
}  // namespace qiv
