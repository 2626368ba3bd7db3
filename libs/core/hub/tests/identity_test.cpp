/*
 * Checks how the hub's LAN certificate and key are made once, sealed into lan-hub.json and read
 * back on later calls. A fixture gives each test its own temporary folder, a state whose sealer
 * uses a key file in that folder, and a fixed PC name, so results do not depend on the machine
 * running them. The tests go through load_hub_identity and then compare its answer with what is on
 * disk: the bytes, the mode, the log and any leftover temporary file. An existing file must
 * survive every failed load unchanged, and a failed first creation must leave no file.
 */
#include "libs/core/hub/identity.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/sealed_file.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing log counts as one with no lines.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so a load
// that follows sees all of the text.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::uint8_t> bytes_of(const SecretBytes& b) { return {b.data(), b.data() + b.size()}; }

// A PC called SHOP-PC1, whatever this machine is called.
PcNameSource shop_pc() {
  PcNameSource source;
  source.env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "COMPUTERNAME") return "SHOP-PC1";
    return std::nullopt;
  };
  // Differs from COMPUTERNAME on purpose: a certificate named after the host would fail the
  // shop-pc1 check.
  source.host_name = [] { return std::optional<std::string>("elsewhere"); };
  return source;
}

class HubIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string templ = (fs::temp_directory_path() / "qiv-hub-identity-XXXXXX").string();
    root_ = mkdtemp(templ.data());
    state_ = fresh_state(root_ / "machine.key");
    file_ = lan_hub_path(state_.data_dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every state made here shares one data folder and differs only in its key file. Two states with
  // different key paths therefore act as two PCs looking at the same lan-hub.json.
  DbState fresh_state(const fs::path& machine_key) {
    DbState s = new_service_state(root_ / "data", {}, MachineId{});
    s.vault.sealer = MachineSealer(machine_key);
    return s;
  }

  // The lines of the log that announce a new certificate.
  std::vector<std::string> created_lines() {
    // Lines still waiting in the logger would be missed by the count, so they are written out
    // before the file is read.
    flush_log();
    std::istringstream log(read(root_ / "logs" / "app.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      if (line.find("LAN certificate created") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // A file sealed with this machine's key around `inner`, in place of lan-hub.json.
  void seal_as_file(const std::string& inner) {
    fs::create_directories(state_.data_dir);
    ASSERT_TRUE(write_sealed_file(state_.vault.sealer, file_, SecretString(std::string(inner))).ok());
  }

  fs::path root_;
  DbState state_;
  fs::path file_;
};

TEST_F(HubIdentityTest, FirstCallMakesAndSealsTheIdentityTheSecondReadsItBack) {
  ASSERT_TRUE(redirect_logger_for_tests(root_));
  // The load has to create the data folder itself; nothing in the fixture does.
  ASSERT_FALSE(fs::exists(state_.data_dir));

  auto first = load_hub_identity(state_, shop_pc());
  ASSERT_TRUE(first.ok()) << first.error().message;
  const std::string bytes = read(file_);
  // The match covers the whole file, so extra spaces, a trailing newline or upper-case digits in
  // what is written would fail here.
  EXPECT_TRUE(std::regex_match(bytes, std::regex(R"(^\{"version":1,"sealed":"[0-9a-f]+"\}$)"))) << bytes;
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(state_.data_dir / "lan-hub.json.tmp"));

  // The sealed text is the identity's JSON, and the certificate names this PC.
  auto inner = read_sealed_file(state_.vault.sealer, file_, EnvelopeVersionWidth::Bits8);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->str(), write_hub_certificate_json(first.value()).str());
  // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a copy.
  const unsigned char* p = first->cert_der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(first->cert_der.size()));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(X509_check_host(x, "shop-pc1", 0, 0, nullptr), 1);
  X509_free(x);

  const std::string fingerprint = certificate_fingerprint_hex(first.value());
  auto lines = created_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("INFO  qiv::lan: LAN certificate created (" + short_fingerprint(fingerprint) + ")"),
            std::string::npos)
      << lines[0];
  // The key never reaches the log.
  const std::string key_hex = inner->str().substr(inner->str().find("\"key_der\":\"") + 11, 64);
  EXPECT_EQ(read(root_ / "logs" / "app.log").find(key_hex), std::string::npos);

  // The same fingerprint, key and file bytes, with still one log line, show that this call read
  // the file and made nothing new.
  auto second = load_hub_identity(state_, shop_pc());
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(certificate_fingerprint_hex(second.value()), fingerprint);
  EXPECT_EQ(bytes_of(second->key_der), bytes_of(first->key_der));
  EXPECT_EQ(read(file_), bytes);
  EXPECT_EQ(created_lines().size(), 1u);

  // The envelope's hex is read in upper case too.
  std::string upper = bytes;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-casing also changed the member names, so the head is written afresh. The tail starts
  // after the first :" and still carries the closing quote and brace.
  write(file_, "{\"version\":1,\"sealed\":\"" + upper.substr(upper.find(":\"") + 2));
  auto third = load_hub_identity(state_, shop_pc());
  ASSERT_TRUE(third.ok()) << third.error().message;
  EXPECT_EQ(certificate_fingerprint_hex(third.value()), fingerprint);
}

TEST_F(HubIdentityTest, AFileThatCannotBeUsedIsReportedAndNeverReplaced) {
  ASSERT_TRUE(load_hub_identity(state_, shop_pc()).ok());
  const std::string good = read(file_);
  // Takes only the hex digits. The 4 covers the :" before them and the "} after them: with sealed
  // text ab12 the file has 29 characters and :" is at 21, so 29 - 21 - 4 = 4 digits are taken from
  // offset 23.
  const std::string sealed = good.substr(good.find(":\"") + 2, good.size() - good.find(":\"") - 4);
  auto envelope = [](const std::string& sealed_hex) { return "{\"version\":1,\"sealed\":\"" + sealed_hex + "\"}"; };
  std::string flipped = sealed;
  // The changed digit is still hex and the length stays even, so the envelope parses and the
  // failure comes from unsealing.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '0' ? '1' : '0';

  struct Case {
    const char* what;
    std::function<void()> arrange;  // leaves the file (or what stands in its place)
    const char* code;
    std::string message;  // exact, or a prefix when it ends in "…"
  };
  const std::string prefix = "io error: lan-hub.json: ";
  const std::vector<Case> cases = {
      {"not JSON", [&] { write(file_, "lan-hub"); }, "IO_ERROR", prefix + "…"},
      {"no `sealed`", [&] { write(file_, R"({"version":1})"); }, "IO_ERROR",
       prefix + "missing member `sealed`"},
      {"a version beyond 8 bits", [&] { write(file_, R"({"version":256,"sealed":"00"})"); }, "IO_ERROR",
       prefix + "`version` is not an integer from 0 to 255"},
      {"odd-length hex", [&] { write(file_, envelope(sealed.substr(1))); }, "IO_ERROR",
       prefix + "`sealed`: an odd number of hex digits (" + std::to_string(sealed.size() - 1) + ")"},
      {"a digit that is not hex", [&] { write(file_, envelope("0g" + sealed.substr(2))); }, "IO_ERROR",
       prefix + "`sealed`: not a hex digit at offset 1"},
      {"sealed on another PC",
       [&] {
         // With the good file still there, the other PC would try to read it instead of sealing
         // one under its own key.
         fs::remove(file_);
         DbState other = fresh_state(root_ / "other.key");
         ASSERT_TRUE(load_hub_identity(other, shop_pc()).ok());
       },
       "VAULT_ERROR", "key protection failed: …"},
      {"a damaged blob", [&] { write(file_, envelope(flipped)); }, "VAULT_ERROR", "key protection failed: …"},
      {"inner text not JSON", [&] { seal_as_file("cert"); }, "IO_ERROR", "io error: the saved certificate is damaged"},
      {"inner member missing", [&] { seal_as_file(R"({"cert_der":"00"})"); }, "IO_ERROR",
       "io error: the saved certificate is damaged"},
      {"inner hex damaged", [&] { seal_as_file(R"({"cert_der":"00","key_der":"0x"})"); }, "IO_ERROR",
       "io error: the saved certificate is damaged"},
      {"inner member twice", [&] { seal_as_file(R"({"cert_der":"00","key_der":"00","key_der":"01"})"); },
       "IO_ERROR", "io error: the saved certificate is damaged"},
      {"a folder in the file's place",
       [&] {
         fs::remove(file_);
         fs::create_directory(file_);
       },
       "IO_ERROR", prefix + "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the good file whatever the one before left, even a folder, which a
    // plain write could not replace.
    fs::remove_all(file_);
    write(file_, good);
    c.arrange();
    const bool folder = fs::is_directory(file_);
    // Taken after the arrangement and before the load, so the later comparison catches any
    // rewrite. A folder has no text to compare.
    const std::string before = folder ? std::string() : read(file_);

    auto r = load_hub_identity(state_, shop_pc());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    if (c.message.ends_with("…")) {
      // The ellipsis takes more than one byte in UTF-8, so its length is measured rather than
      // taken as 1.
      const std::string start = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_EQ(r.error().message.substr(0, start.size()), start) << r.error().message;
      // Some detail must follow the prefix; the prefix alone is not enough.
      EXPECT_GT(r.error().message.size(), start.size());
    } else {
      EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(fs::is_directory(file_), folder);
    if (!folder) {
      EXPECT_EQ(read(file_), before);
    }
  }
}

TEST_F(HubIdentityTest, ANewIdentityThatCannotBeSealedOrWrittenLeavesNoFile) {
  // The temporary file cannot be made: a folder stands in its place.
  fs::create_directories(state_.data_dir / "lan-hub.json.tmp");
  // With no lan-hub.json yet, this call goes on to make an identity and fails only when saving it.
  auto blocked = load_hub_identity(state_, shop_pc());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().code, "IO_ERROR");
  EXPECT_EQ(blocked.error().message, "io error: Is a directory");
  EXPECT_FALSE(fs::exists(file_));
  fs::remove(state_.data_dir / "lan-hub.json.tmp");

  // No machine key can be made: a file stands where its folder should be.
  write(root_ / "not-a-folder", "");
  // Uses the same data folder as state_, where there is still no identity file, so this load must
  // also make and seal a new one.
  DbState unsealable = fresh_state(root_ / "not-a-folder" / "machine.key");
  auto unsealed = load_hub_identity(unsealable, shop_pc());
  ASSERT_FALSE(unsealed.ok());
  EXPECT_EQ(unsealed.error().code, "VAULT_ERROR");
  EXPECT_EQ(unsealed.error().message.rfind("key protection failed: ", 0), 0u) << unsealed.error().message;
  EXPECT_FALSE(fs::exists(file_));

  // Once the way is clear, the identity is made.
  EXPECT_TRUE(load_hub_identity(state_, shop_pc()).ok());
  EXPECT_TRUE(fs::exists(file_));
}

}  // namespace
}  // namespace qiv
