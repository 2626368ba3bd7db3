#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/passphrase_seal.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/sealed_file.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::vector<std::uint8_t> plain(const SecretBytes& s) { return {s.data(), s.data() + s.size()}; }

// A fixed "random" source: the same bytes each call, so a sealed blob is known in advance.
bool pattern_random(std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return true;
}

bool failing_random(std::span<std::uint8_t>) {
  errno = EIO;
  return false;
}

// 32 bytes a0..bf: what the known-answer vectors seal.
std::vector<std::uint8_t> kat_plaintext() {
  std::vector<std::uint8_t> p(32);
  for (int i = 0; i < 32; ++i) p[i] = static_cast<std::uint8_t>(0xa0 + i);
  return p;
}

// Vectors computed outside this code base (Argon2id, ChaCha20-Poly1305, X25519, SHA-256 from
// another implementation) with the randomness of pattern_random.
constexpr std::string_view kQss1Vector =
    "51535331030a11181f262d343b424950575e656c030a11181f262d343b424950dd6c6c16802538876eab4597"
    "35adcaf9fb5060abf5642d3ddad11c877dca0910c2d363d4449789302bc9e7a0e2792767";
constexpr std::string_view kQss1Passphrase = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
constexpr std::string_view kEscrowRecipientPublic =
    "7b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f13";
constexpr std::string_view kQse1Vector =
    "51534531bb50ff9e82a574cfbf820e97f60fb9c143ec7415cf514f8cfd98eff59e059614030a11181f262d34"
    "3b4249506e4b24a84ba92b5aa63277dbd0a9737627ef188e6c257b0dee3b0d65414774bf96ae3c0ea371107b"
    "256e5534539f9b2d";

// ---- QSS1 (each seal or open runs the 64 MiB derivation: kept to a handful) ----

TEST(PassphraseSealTest, SealsTheKnownVectorAndOpensIt) {
  auto blob = seal_with_passphrase(kat_plaintext(), kQss1Passphrase, pattern_random);
  ASSERT_TRUE(blob.ok()) << blob.error().message();
  EXPECT_EQ(blob->size(), 80u);
  EXPECT_EQ(to_hex(*blob), kQss1Vector);
  auto opened = open_with_passphrase(*blob, kQss1Passphrase);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(plain(*opened), kat_plaintext());
}

TEST(PassphraseSealTest, AnyAlteredRegionOrOtherPassphraseIsWrongPassphrase) {
  const auto blob = from_hex(kQss1Vector);
  struct Case {
    const char* what;
    std::size_t at;
  };
  for (Case c : {Case{"salt", 4}, Case{"nonce", 20}, Case{"ciphertext", 32}, Case{"tag", 79}}) {
    auto altered = blob;
    altered[c.at] ^= 0x80;
    auto r = open_with_passphrase(altered, kQss1Passphrase);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, SealError::Kind::WrongPassphrase) << c.what;
  }
  auto other = open_with_passphrase(blob, "ABCD-EFGH-JKMN-PQRS-TVWX-YZ02");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), "wrong passphrase or corrupted data");
}

TEST(PassphraseSealTest, EmptyPlaintextGives48Bytes) {
  auto blob = seal_with_passphrase({}, "p");
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob->size(), 48u);
  auto opened = open_with_passphrase(*blob, "p");
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

TEST(PassphraseSealTest, ShortOrForeignBlobsAreMalformedAndRandomFailureIsCrypto) {
  auto blob = from_hex(kQss1Vector);
  std::vector<std::uint8_t> qse = blob;
  qse[2] = 'E';  // "QSE1"
  for (auto candidate : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(blob.begin(), blob.begin() + 47), qse}) {
    auto r = open_with_passphrase(candidate, kQss1Passphrase);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "sealed data is malformed");
  }
  auto failed = seal_with_passphrase(kat_plaintext(), "p", failing_random);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, SealError::Kind::Crypto);
  EXPECT_EQ(failed.error().message().rfind("crypto error: the system random generator failed: ", 0), 0u);
}

// ---- QSE1 ----

std::array<std::uint8_t, 32> recipient_secret() {
  std::array<std::uint8_t, 32> s;
  s.fill(0x11);
  return s;
}

TEST(EscrowSealTest, KnownVectorPinsTheLabelAndLayout) {
  auto pub = x25519_public_key(recipient_secret());
  EXPECT_EQ(to_hex(pub), kEscrowRecipientPublic);
  auto blob = seal_to_escrow(pub, kat_plaintext(), pattern_random);
  ASSERT_TRUE(blob.ok()) << blob.error().message();
  EXPECT_EQ(blob->size(), 96u);
  EXPECT_EQ(to_hex(*blob), kQse1Vector);
  auto opened = open_escrow_blob(*blob, recipient_secret());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(plain(*opened), kat_plaintext());
}

TEST(EscrowSealTest, RoundTripsAndTwoSealsShareNothingButTheMagic) {
  auto secret = new_x25519_secret();
  ASSERT_TRUE(secret.ok());
  std::span<const std::uint8_t, 32> s(secret->data(), 32);
  auto pub = x25519_public_key(s);
  auto a = seal_to_escrow(pub, kat_plaintext());
  auto b = seal_to_escrow(pub, kat_plaintext());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(a->begin(), a->begin() + 4), std::vector<std::uint8_t>(b->begin(), b->begin() + 4));
  EXPECT_NE(std::vector<std::uint8_t>(a->begin() + 4, a->begin() + 36), std::vector<std::uint8_t>(b->begin() + 4, b->begin() + 36));
  EXPECT_NE(std::vector<std::uint8_t>(a->begin() + 36, a->begin() + 48), std::vector<std::uint8_t>(b->begin() + 36, b->begin() + 48));
  EXPECT_NE(std::vector<std::uint8_t>(a->begin() + 48, a->end()), std::vector<std::uint8_t>(b->begin() + 48, b->end()));
  for (const auto* blob : {&*a, &*b}) {
    auto opened = open_escrow_blob(*blob, s);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(plain(*opened), kat_plaintext());
  }
  auto empty = seal_to_escrow(pub, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 64u);
  auto opened_empty = open_escrow_blob(*empty, s);
  ASSERT_TRUE(opened_empty.ok());
  EXPECT_TRUE(opened_empty->empty());
}

TEST(EscrowSealTest, MismatchesAreWrongEscrowKeyAndShortBlobsMalformed) {
  const auto blob = from_hex(kQse1Vector);
  const std::string wrong = "not sealed to this escrow key, or the blob was tampered with";
  for (std::size_t at : {std::size_t{4}, std::size_t{35}, std::size_t{36}, std::size_t{48}, std::size_t{95}}) {
    auto altered = blob;
    altered[at] ^= 0x01;
    auto r = open_escrow_blob(altered, recipient_secret());
    ASSERT_FALSE(r.ok()) << at;
    EXPECT_EQ(r.error().message(), wrong) << at;
  }
  auto other_secret = recipient_secret();
  other_secret[0] ^= 0x40;
  auto other = open_escrow_blob(blob, other_secret);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), wrong);

  // An ephemeral key of low order gives an all-zero shared secret.
  auto zero_ephemeral = blob;
  std::fill(zero_ephemeral.begin() + 4, zero_ephemeral.begin() + 36, 0);
  auto r = open_escrow_blob(zero_ephemeral, recipient_secret());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SealError::Kind::WrongEscrowKey);

  auto qss = blob;
  qss[2] = 'S';
  for (auto candidate : {std::vector<std::uint8_t>(blob.begin(), blob.begin() + 63), qss}) {
    auto m = open_escrow_blob(candidate, recipient_secret());
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message(), "sealed data is malformed");
  }
}

TEST(EscrowSealTest, LowOrderRecipientOrNoRandomnessIsCrypto) {
  std::array<std::uint8_t, 32> zero{};
  auto blob = seal_to_escrow(zero, kat_plaintext());
  ASSERT_FALSE(blob.ok());
  EXPECT_EQ(blob.error().kind, SealError::Kind::Crypto);
  auto pub = x25519_public_key(recipient_secret());
  auto failed = seal_to_escrow(pub, kat_plaintext(), failing_random);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, SealError::Kind::Crypto);
  EXPECT_FALSE(new_x25519_secret(failing_random).ok());
}

// ---- recovery code ----

TEST(RecoveryCodeTest, NewCodesAreSixGroupsOfFourFromTheAlphabet) {
  const std::regex shape("^([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}$");
  auto a = new_recovery_code();
  auto b = new_recovery_code();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(*a, shape)) << *a;
  EXPECT_NE(*a, *b);
  EXPECT_EQ(normalize_recovery_code(*a), *a);
  // Each byte's low five bits pick the character.
  auto fixed = new_recovery_code(pattern_random);
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(*fixed, "3AHR-Z6DM-V29G-QY5C-KT18-FPX4");
  auto failed = new_recovery_code(failing_random);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("crypto error: crypto error: the system random generator failed", 0), 0u);
}

TEST(RecoveryCodeTest, NormalisationTable) {
  const std::string canonical = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {canonical, canonical},
      {" abcd efgh jkmn pqrs tvwx yz01", canonical},
      {"ABCDEFGHJKMNPQRSTVWXYZ01", canonical},
      {"--AB-CD--EFGH-JKMNPQ-RSTVWXYZ0-1-", canonical},
      {"ABCD\u00a0EFGH\u3000JKMN\tPQRS\nTVWX\u2028YZ01", canonical},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZOI", canonical},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZol", canonical},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0L", canonical},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0U", std::nullopt},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0u", std::nullopt},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0", std::nullopt},     // 23 characters
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ012", std::nullopt},   // 25 characters
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0\u00c9", std::nullopt},  // non-ASCII letter
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0_", std::nullopt},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0\xff", std::nullopt},    // not UTF-8
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_recovery_code(c.input), c.expected) << c.input;
  EXPECT_EQ(group_recovery_code("ABCDEFGHJ"), "ABCD-EFGH-J");
}

// ---- sealed-file envelope ----

class SealedFileTest : public ::testing::Test {
 protected:
  SealedFileTest() {
    std::string templ = (fs::temp_directory_path() / "qiv-sealed-file-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    sealer_ = MachineSealer(dir_ / "state" / "machine.key");
    file_ = dir_ / "lan-hub.json";
  }
  ~SealedFileTest() override { fs::remove_all(dir_); }

  std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The envelope the writer made, with its `sealed` text passed through `edit`.
  std::string envelope_with(const std::string& version, std::string sealed_hex) {
    return "{\"sealed\":\"" + sealed_hex + "\",\"extra\":0,\"version\":" + version + "}";
  }
  std::string sealed_hex_of_written() {
    std::string text = read_text(file_);
    auto start = text.find("\"sealed\":\"") + 10;
    return text.substr(start, text.size() - start - 2);
  }

  fs::path dir_;
  MachineSealer sealer_;
  fs::path file_;
};

TEST_F(SealedFileTest, WritesOneCompactLineAndReadsItBack) {
  const std::string inner = R"({"cert_der":"00ff","key_der":"abcd"})";
  ASSERT_TRUE(write_sealed_file(sealer_, file_, SecretString(std::string(inner))).ok());
  std::string text = read_text(file_);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(^\{"version":1,"sealed":"[0-9a-f]+"\}$)"))) << text;
  EXPECT_EQ(sealed_hex_of_written().size(), 2 * (inner.size() + kMachineSealOverhead));
  EXPECT_FALSE(fs::exists(dir_ / "lan-hub.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto back = read_sealed_file(sealer_, file_, EnvelopeVersionWidth::Bits8);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->str(), inner);
}

TEST_F(SealedFileTest, ReadersTakeUpperCaseHexAndAnyVersionThatFits) {
  ASSERT_TRUE(write_sealed_file(sealer_, file_, SecretString(std::string("{\"a\":1}"))).ok());
  std::string hex = sealed_hex_of_written();
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string version;
    std::string hex;
    EnvelopeVersionWidth width;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"1", upper, EnvelopeVersionWidth::Bits8, true},
      {"7", hex, EnvelopeVersionWidth::Bits8, true},
      {"255", hex, EnvelopeVersionWidth::Bits8, true},
      {"300", hex, EnvelopeVersionWidth::Bits8, false},
      {"300", hex, EnvelopeVersionWidth::Bits32, true},
      {"4294967296", hex, EnvelopeVersionWidth::Bits32, false},
      {"-1", hex, EnvelopeVersionWidth::Bits32, false},
      {"\"1\"", hex, EnvelopeVersionWidth::Bits32, false},
      {"1", hex.substr(1), EnvelopeVersionWidth::Bits8, false},
      {"1", "zz" + hex.substr(2), EnvelopeVersionWidth::Bits8, false},
  };
  for (const Case& c : cases) {
    write_text(file_, envelope_with(c.version, c.hex));
    auto r = read_sealed_file(sealer_, file_, c.width);
    EXPECT_EQ(r.ok(), c.readable) << c.version;
    if (r.ok()) {
      EXPECT_EQ(r->str(), "{\"a\":1}");
    } else {
      EXPECT_EQ(r.error().kind, SealedFileError::Kind::Malformed) << c.version;
      EXPECT_EQ(r.error().message, "lan-hub.json is not a readable sealed file");
    }
  }
}

TEST_F(SealedFileTest, MissingForeignAndFailedWritesAreTold) {
  auto missing = read_sealed_file(sealer_, file_, EnvelopeVersionWidth::Bits32);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, SealedFileError::Kind::NotFound);

  ASSERT_TRUE(write_sealed_file(sealer_, file_, SecretString(std::string("{\"old\":true}"))).ok());
  const std::string before = read_text(file_);
  auto foreign = read_sealed_file(MachineSealer(dir_ / "other.key"), file_, EnvelopeVersionWidth::Bits8);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().kind, SealedFileError::Kind::Protect);
  EXPECT_EQ(foreign.error().message, "key protection failed: the machine key file " +
                                         (dir_ / "other.key").string() + " is missing");
  EXPECT_FALSE(fs::exists(dir_ / "other.key"));

  // The temporary file cannot be made: the old file stays as it was.
  fs::create_directory(dir_ / "lan-hub.json.tmp");
  auto failed = write_sealed_file(sealer_, file_, SecretString(std::string("{\"new\":true}")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, SealedFileError::Kind::Io);
  EXPECT_EQ(read_text(file_), before);
}

}  // namespace
}  // namespace qiv
