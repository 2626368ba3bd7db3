/*
 * Tests the sealing of data under a key kept in a file on this machine, and the choice of where
 * that file goes. Sealing makes the key file when there is none and reuses it afterwards; opening
 * must not make one and fails when it is gone. The fixture gives each test its own temporary
 * folder and a key path in it that does not exist yet. The choice of place is tested apart,
 * through a fake environment held in a global map, so the real variables play no part there.
 */
#include "libs/platform/machine_seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qiv {
namespace {

namespace fs = std::filesystem;

// A foreign key, a flipped bit and a cut blob all give this one message, so a caller cannot tell
// these causes apart by the text.
const std::string kNotOpenable = "the data was sealed on another machine or has been altered";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Takes two digits at a time. The condition i + 1 < size drops an odd last digit and makes empty
  // input give an empty vector; a pair such as zz makes std::stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string file_text(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, the same as an empty file, so existence
  // has to be checked separately.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view bytes) {
  // Truncation matters where one test writes the same file several times: a shorter content must
  // leave nothing of the longer one behind.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MachineSealTest : public ::testing::Test {
 protected:
  MachineSealTest() {
    std::string templ = (fs::temp_directory_path() / "qiv-machine-seal-XXXXXX").string();
    // mkdtemp replaces the six X in place with a unique ending and makes the folder, so it needs a
    // writable buffer, not a constant string.
    dir_ = mkdtemp(templ.data());
    // The two folders above the key are not made here, so the first seal has to create them as
    // well.
    key_file_ = dir_ / "state" / "com.kelvo.pharmacypos" / "machine.key";
  }
  ~MachineSealTest() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path key_file_;
};

TEST_F(MachineSealTest, FirstSealMakesAPrivateKeyFileThatLaterSealsReuse) {
  MachineSealer sealer(key_file_);
  auto plaintext = bytes_of("inner record");
  auto first = sealer.protect(plaintext);
  ASSERT_TRUE(first.ok()) << first.error();
  // Sealing adds a fixed number of bytes whatever the length of the input; the empty input further
  // down yields exactly that overhead.
  EXPECT_EQ(first->size(), plaintext.size() + kMachineSealOverhead);
  EXPECT_EQ(std::string(first->begin(), first->begin() + 4), "QMS1");

  struct stat st {};
  ASSERT_EQ(::stat(key_file_.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 lets only the owner read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  for (fs::path folder : {key_file_.parent_path(), key_file_.parent_path().parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  std::string key_bytes = file_text(key_file_);
  // Written under another name and renamed into place: nothing else is left beside it.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(key_file_.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"machine.key"});

  auto second = sealer.protect(plaintext);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*first, *second);  // fresh nonce each time
  EXPECT_EQ(file_text(key_file_), key_bytes);
  for (const auto* blob : {&*first, &*second}) {
    auto opened = sealer.unprotect(*blob);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(std::vector<std::uint8_t>(opened->data(), opened->data() + opened->size()), plaintext);
  }

  auto empty = sealer.protect({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), kMachineSealOverhead);
  auto opened_empty = sealer.unprotect(*empty);
  ASSERT_TRUE(opened_empty.ok());
  EXPECT_TRUE(opened_empty->empty());
}

// The blob format, the key derivation and the entropy label are fixed for good: blobs written
// by one build must open in the next. The vector was computed outside this code base.
TEST_F(MachineSealTest, KnownBlobOpensWithKnownMachineKey) {
  fs::create_directories(key_file_.parent_path());
  std::string key(32, '\0');
  // The key is the bytes 0 to 31, written by hand so that no sealing takes part in this test.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(i);
  write_file(key_file_, key);
  auto blob = from_hex(
      "514d53316465666768696a6b6c6d6e6f707172737475767778797a7b0aee7771d2804163f1c1854ddcf2834e"
      "09cb84a5f18d3848514d1ba14dc54652fb1385a4e051ea31bcf3de58dbdb");
  // A round trip would not notice a change made to sealing and opening alike; a fixed blob does.
  auto opened = MachineSealer(key_file_).unprotect(blob);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(std::string(opened->data(), opened->data() + opened->size()),
            "{\"token\":\"abc\",\"sandbox\":true}");
}

TEST_F(MachineSealTest, UnsealWithoutKeyFileFailsAndMakesNoKeyFile) {
  auto sealed = MachineSealer(key_file_).protect(bytes_of("secret"));
  ASSERT_TRUE(sealed.ok());
  fs::remove(key_file_);
  // A new sealer, so no key held by the one that sealed can help; it has to look for the file.
  auto opened = MachineSealer(key_file_).unprotect(*sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the machine key file " + key_file_.string() + " is missing");
  EXPECT_FALSE(fs::exists(key_file_));
}

TEST_F(MachineSealTest, ForeignAlteredOrShortBlobsDoNotOpen) {
  MachineSealer sealer(key_file_);
  auto sealed = sealer.protect(bytes_of("0123456789abcdef"));
  ASSERT_TRUE(sealed.ok());
  const std::vector<std::uint8_t>& blob = *sealed;

  // Another PC: same blob, another machine key.
  fs::path other_key = dir_ / "other.key";
  // Sealing something unrelated serves to create the second key file. Without it, opening would
  // fail for a missing file and not for the wrong key.
  ASSERT_TRUE(MachineSealer(other_key).protect(bytes_of("x")).ok());
  auto foreign = MachineSealer(other_key).unprotect(blob);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), kNotOpenable);

  // One flipped bit in the magic, the nonce, the ciphertext and the tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{27}, std::size_t{28},
                         blob.size() - 16, blob.size() - 1}) {
    // A fresh copy for each offset, so exactly one bit differs from the good blob. The offsets sit
    // at the edges of the parts: 4 and 27 are the first and last nonce byte, 28 starts the
    // ciphertext, and size - 16 starts the tag.
    auto altered = blob;
    altered[at] ^= 0x01;
    auto r = sealer.unprotect(altered);
    ASSERT_FALSE(r.ok()) << at;
    EXPECT_EQ(r.error(), kNotOpenable) << at;
  }
  // The first two sizes are too short to hold even the overhead; the last loses a single byte of
  // the tag.
  for (std::size_t size : {std::size_t{0}, kMachineSealOverhead - 1, blob.size() - 1}) {
    auto r = sealer.unprotect(std::span<const std::uint8_t>(blob.data(), size));
    ASSERT_FALSE(r.ok()) << size;
    EXPECT_EQ(r.error(), kNotOpenable) << size;
  }
}

// An empty key file is what a first start cut before the key reached the disk leaves. Only a
// caller that knows nothing was sealed yet may have it made again; any other damage, and an
// empty file for every other caller, is reported and the file left as it is.
TEST_F(MachineSealTest, DamagedKeyFileIsReportedAndOnlyAnEmptyOneIsMadeAgainWhenAllowed) {
  using Empty = MachineSealer::EmptyKeyFile;
  struct Case {
    std::string content;
    Empty empty;
    // True: a new key is written and the seal succeeds. False: the error is returned and the file
    // keeps its bytes.
    bool made_again;
  };
  // The lengths lie around the 32 bytes of a whole key. 31 and 33 are refused even with MakeAgain,
  // because a file with content may be what is left of a key in use.
  const std::vector<Case> cases = {
      {"", Empty::MakeAgain, true},
      {"", Empty::Refuse, false},
      {std::string(31, 'k'), Empty::MakeAgain, false},
      {std::string(31, 'k'), Empty::Refuse, false},
      {std::string(33, 'k'), Empty::MakeAgain, false},
  };
  fs::create_directories(key_file_.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.size()) + (c.empty == Empty::MakeAgain ? " bytes, may make again" : " bytes"));
    write_file(key_file_, c.content);
    MachineSealer sealer(key_file_);
    auto sealed = sealer.protect(bytes_of("secret"), c.empty);
    if (!c.made_again) {
      ASSERT_FALSE(sealed.ok());
      EXPECT_EQ(sealed.error(), "the machine key file " + key_file_.string() + " is damaged");
      EXPECT_EQ(file_text(key_file_), c.content);
      continue;
    }
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    struct stat st {};
    ASSERT_EQ(::stat(key_file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto opened = sealer.unprotect(*sealed);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(std::string(opened->data(), opened->data() + opened->size()), "secret");
    // A key that works is never replaced, whatever the caller allows.
    const std::string key = file_text(key_file_);
    ASSERT_TRUE(sealer.protect(bytes_of("again"), Empty::MakeAgain).ok());
    EXPECT_EQ(file_text(key_file_), key);
  }
}

// fake_env receives only a name, so the map it searches comes in through this pointer. It must be
// set before the fake is called.
std::map<std::string, std::string>* g_env = nullptr;
std::optional<std::string> fake_env(const char* name) {
  auto it = g_env->find(name);
  // A variable that is not set gives nullopt, while one set to nothing gives an empty string; the
  // cases below need both.
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}

TEST(MachineKeyFileTest, PlaceFollowsOverrideThenStateHomeThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // empty: no place
  };
  // An empty override counts as not set, and a relative XDG_STATE_HOME is passed over for HOME.
  // Only the HOME branch adds .local/state.
  const std::vector<Case> cases = {
      {{{"QIV_MACHINE_KEY_FILE", "/t/mk"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, "/t/mk"},
      {{{"QIV_MACHINE_KEY_FILE", ""}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}},
       "/s/com.kelvo.pharmacypos/machine.key"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/state/com.kelvo.pharmacypos/machine.key"},
      {{{"HOME", "/h"}}, "/h/.local/state/com.kelvo.pharmacypos/machine.key"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const and the global points to a map that is not. It lives for
    // one round, so the pointer is set again each time and cleared after the loop.
    auto env = c.env;
    g_env = &env;
    auto place = resolve_machine_key_file(fake_env);
    if (c.expected.empty()) {
      ASSERT_FALSE(place.ok());
      EXPECT_EQ(place.error(), "the machine key file has no place: HOME is not set");
    } else {
      ASSERT_TRUE(place.ok()) << c.expected;
      EXPECT_EQ(place->string(), c.expected);
    }
  }
  g_env = nullptr;
}

}  // namespace
}  // namespace qiv
