// Nothing secret of the recovery flows is left where it could be read later: not in the log,
// on stderr or in any file of the data directory, and not in freed memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "libs/core/common/log.h"
#include "libs/core/keys/recovery.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/recovery_code_check.h"
#include "libs/core/keys/vault.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/hex_text.h"

namespace {

// The test hook: this test binary's allocator notes the bytes of one watched block as it is
// freed, so a test can see what a buffer held at the moment it was given back.
std::atomic<const void*> watched_block{nullptr};
// Takes the first 32 bytes of the watched block, so a block must be at least that long to be
// watched.
std::array<unsigned char, 32> freed_bytes{};
// Tells a block that was freed full of zeros from one that was never freed, since freed_bytes
// starts as zeros too.
std::atomic<bool> watched_block_freed{false};

// Must run before std::free, while the block may still be read. It ends the watch at the first
// match, so a later block that gets the same address cannot overwrite the copy.
void note_free(void* block) {
  // With no watch set, watched_block is null and would equal a deleted null pointer; the first
  // test keeps memcpy from reading through it.
  if (block != nullptr && block == watched_block.load()) {
    std::memcpy(freed_bytes.data(), block, freed_bytes.size());
    watched_block_freed = true;
    watched_block = nullptr;
  }
}

}  // namespace

// Replaces the global allocator for the whole test binary, so that blocks come from malloc and may
// go to std::free below. malloc(0) may return null, which would look like a lack of memory, so an
// empty request asks for one byte.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  note_free(block);
  std::free(block);
}
// The compiler may call the sized form instead of the plain one, so both have to note the block or
// a free could be missed.
void operator delete(void* block, std::size_t) noexcept {
  note_free(block);
  std::free(block);
}

namespace qiv {
namespace {

namespace maker = test_maker;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'760'000'000'000;
const std::string kStore = "0190a1b2-0000-7000-8000-0000000000cc";

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Copies the bytes unchanged into a string, zeros included, so that find() can look for them in
// file contents.
std::string raw(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Runs the recovery flows, both refused and successful, then searches stderr and the files of the
// data directory for each secret in several spellings.
TEST(RecoverySecrets, NoCodeOrKeyReachesTheLogStderrOrTheDataDirectory) {
  testing::RecoveryPc pc;
  // The log is sent into the data directory and stderr is captured before the store is opened, so
  // output from the opening is searched as well.
  ASSERT_TRUE(redirect_logger_for_tests(pc.data_dir()));
  ::testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(pc.open(kStore));

  // issue_recovery_code's work, then its checks.
  auto code = new_recovery_code();
  ASSERT_TRUE(code.ok());
  ASSERT_TRUE(set_recovery_wrap(pc.state().vault, pc.key(), code.value()).ok());
  EXPECT_EQ(verify_recovery_code_local(pc.state(), code.value()).value(), true);
  EXPECT_EQ(verify_recovery_code_local(pc.state(), "0000-0000-0000-0000-0000-0000").value(), false);

  // A key-recovery request refused, one made, a release refused and one opened.
  auto vault = read_keystore(pc.state().vault);
  ASSERT_TRUE(vault.ok() && vault.value().escrow_wrapped);
  const std::string escrow = *vault.value().escrow_wrapped;
  auto read_backup = [&](const fs::path& path) -> Result<BackupEscrowFacts, AppError> {
    if (path == "/b/other.qivbak") return BackupEscrowFacts{"other-store", escrow};
    return BackupEscrowFacts{kStore, escrow};
  };
  // A completed setup makes the store take only its own backups. Without this row the backup of
  // "other-store" would be adopted instead of refused.
  pc.exec("INSERT INTO store (id, store_id, setup_completed_at, created_at, updated_at) VALUES ('s', 'x', 1, 1, 1)");
  EXPECT_EQ(escrow_request(pc.state(), "/b/other.qivbak", read_backup).error().code, "STORE_MISMATCH");
  auto request = escrow_request(pc.state(), "/b/a.qivbak", read_backup);
  ASSERT_TRUE(request.ok()) << request.error().message;
  // Copied while the request is pending, so the search below does not depend on what the state
  // holds after the release is opened.
  const std::string private_key = raw(pc.state().pending_key_recovery->private_key.span());
  auto release = maker::key_release(request.value(), {.expires_at = kNow + 1000});
  ASSERT_TRUE(release.ok());
  // The release expires at kNow + 1000, so one millisecond later it is refused. The refusal leaves
  // the request in place, and the same release opens at kNow.
  EXPECT_EQ(open_key_release(pc.state(), release.value(), escrow, kStore, kNow + 1001).error().code,
            "ESCROW_RELEASE_EXPIRED");
  auto key = open_key_release(pc.state(), release.value(), escrow, kStore, kNow);
  ASSERT_TRUE(key.ok()) << key.error().message;

  // Lines still waiting in the logger would be missing from app.log, so they are written out
  // before the files are read.
  flush_log();
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  const std::string key_hex = hex_lower(key.value().bytes().data(), key.value().bytes().size());
  std::string ungrouped = code.value();
  std::erase(ungrouped, '-');
  // A leak could take the form of text, hex or plain bytes, and a search for one form would not
  // find another.
  const std::vector<std::pair<const char*, std::string>> secrets = {
      {"the recovery code", code.value()},
      {"the recovery code ungrouped", ungrouped},
      {"the database key in hex", key_hex},
      {"the database key in upper-case hex", upper(key_hex)},
      {"the database key's literal", key_literal(key.value()).str()},
      {"the database key's bytes", raw(key.value().bytes())},
      {"the one-time private key in hex", hex_lower(reinterpret_cast<const std::uint8_t*>(private_key.data()), 32)},
      {"the one-time private key's bytes", private_key},
  };

  std::vector<std::pair<std::string, std::string>> places = {{"stderr", err_text}};
  // Without a log file the search would pass with nothing to look through, so the file has to
  // exist first.
  ASSERT_TRUE(fs::exists(pc.data_dir() / "logs" / "app.log"));
  // The walk goes into subdirectories, so it covers the log as well as the files that lie directly
  // in the data directory.
  for (const auto& entry : fs::recursive_directory_iterator(pc.data_dir())) {
    if (entry.is_regular_file()) places.emplace_back(entry.path().string(), read_all(entry.path()));
  }
  for (const auto& [where, text] : places) {
    for (const auto& [what, secret] : secrets) {
      // EXPECT lets the loops go on and report each leak. The message names the kind of secret and
      // the place, not the secret itself.
      EXPECT_EQ(text.find(secret), std::string::npos) << what << " found in " << where;
    }
  }
}

// Makes a second request while the first is pending and looks at the first private key's buffer at
// the moment it is freed.
TEST(RecoverySecrets, AReplacedRequestsPrivateKeyIsZeroWhenItsMemoryIsFreed) {
  testing::RecoveryPc pc;
  ASSERT_NO_FATAL_FAILURE(pc.open(kStore));
  auto vault = read_keystore(pc.state().vault);
  ASSERT_TRUE(vault.ok() && vault.value().escrow_wrapped);
  auto read_backup = [escrow = *vault.value().escrow_wrapped](const fs::path&) -> Result<BackupEscrowFacts, AppError> {
    return BackupEscrowFacts{kStore, escrow};
  };
  ASSERT_TRUE(escrow_request(pc.state(), "/b/a.qivbak", read_backup).ok());
  // Refers to the key inside the pending request, so it must not be used once the second request
  // has replaced it.
  const SecretBytes& first = pc.state().pending_key_recovery->private_key;
  ASSERT_EQ(first.size(), 32u);
  // The key must hold something other than zeros now, or zeros at the end would prove nothing
  // about wiping.
  ASSERT_NE(std::vector<std::uint8_t>(first.span().begin(), first.span().end()), std::vector<std::uint8_t>(32, 0));

  watched_block_freed = false;
  // Set as late as possible, just before the request that gives the buffer back.
  watched_block = first.data();
  ASSERT_TRUE(escrow_request(pc.state(), "/b/a.qivbak", read_backup).ok());
  // Ends the watch in case the block was not freed, so that a later free is not taken for this
  // one.
  watched_block = nullptr;
  // Checked before the bytes: had no free been noted, freed_bytes would still hold its first zeros
  // and the comparison below would pass.
  ASSERT_TRUE(watched_block_freed) << "the first request's key buffer was not given back";
  EXPECT_EQ(freed_bytes, (std::array<unsigned char, 32>{}));
}

}  // namespace
}  // namespace qiv
