#include "libs/core/keys/secret_hash.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

namespace qiv {
namespace {

// A PHC string made by the reference library itself, with any family and costs.
std::string reference_hash(argon2_type type, std::uint32_t t, std::uint32_t m, std::uint32_t p,
                           std::string_view secret, std::size_t salt_len = 16, std::size_t hash_len = 32) {
  std::vector<std::uint8_t> salt(salt_len, 0x5c);
  std::size_t size = argon2_encodedlen(t, m, p, static_cast<std::uint32_t>(salt_len),
                                       static_cast<std::uint32_t>(hash_len), type);
  std::vector<char> encoded(size);
  int rc = ::argon2_hash(t, m, p, secret.data(), secret.size(), salt.data(), salt.size(), nullptr,
                         hash_len, encoded.data(), encoded.size(), type, ARGON2_VERSION_13);
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  return encoded.data();
}

bool failing_random(std::span<std::uint8_t>) {
  errno = EIO;
  return false;
}

TEST(SecretHashTest, NewHashesHaveTheFixedFormAndFreshSalts) {
  auto a = argon2_hash("correct horse");
  auto b = argon2_hash("correct horse");
  ASSERT_TRUE(a.ok() && b.ok());
  const std::regex form(R"(^\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}$)");
  EXPECT_TRUE(std::regex_match(*a, form)) << *a;
  EXPECT_EQ(a->size(), 97u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(argon2_verify(*a, "correct horse"));
  EXPECT_TRUE(argon2_verify(*b, "correct horse"));
  EXPECT_FALSE(argon2_verify(*a, "Correct horse"));
  EXPECT_FALSE(argon2_verify(*a, "correct horse "));

  auto empty = argon2_hash("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(argon2_verify(*empty, ""));
  EXPECT_FALSE(argon2_verify(*empty, " "));

  auto failed = argon2_hash("x", failing_random);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("crypto error: the system random generator failed: ", 0), 0u);
}

TEST(SecretHashTest, StringsOfEveryFamilyAndOtherCostsVerify) {
  struct Case {
    const char* what;
    std::string hash;
  };
  const std::vector<Case> cases = {
      {"argon2id p=4", reference_hash(Argon2_id, 3, 4096, 4, "1234")},
      {"argon2i", reference_hash(Argon2_i, 2, 1024, 1, "1234")},
      {"argon2d", reference_hash(Argon2_d, 2, 1024, 1, "1234")},
      {"16-byte hash", reference_hash(Argon2_id, 1, 64, 1, "1234", 16, 16)},
      {"8-byte salt, 64-byte hash", reference_hash(Argon2_id, 1, 64, 1, "1234", 8, 64)},
      {"16 passes", reference_hash(Argon2_id, 16, 64, 1, "1234")},
      {"16 lanes", reference_hash(Argon2_id, 1, 128, 16, "1234")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(argon2_verify(c.hash, "1234")) << c.what << " " << c.hash;
    EXPECT_FALSE(argon2_verify(c.hash, "1235")) << c.what;
  }
}

TEST(SecretHashTest, AnythingUncheckableOrTooCostlyIsFalse) {
  const std::string good = reference_hash(Argon2_id, 2, 1024, 1, "pin");
  std::string upper_family = good;
  upper_family.replace(1, 8, "ARGON2ID");
  std::string no_salt_separator = good;
  no_salt_separator.erase(no_salt_separator.rfind('$'), 1);

  struct Case {
    const char* what;
    std::string hash;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"garbage", "not a hash"},
      {"bcrypt", "$2b$12$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      {"scrypt family", "$scrypt$ln=4,r=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"},
      {"family in upper case", upper_family},
      {"truncated", good.substr(0, good.size() - 5)},
      {"trailing text", good + "$x"},
      {"no salt separator", no_salt_separator},
      // Would verify, but ask for more than a counter may plant.
      {"17 passes", reference_hash(Argon2_id, 17, 64, 1, "pin")},
      {"17 lanes", reference_hash(Argon2_id, 1, 136, 17, "pin")},
      {"15-byte hash", reference_hash(Argon2_id, 1, 64, 1, "pin", 16, 15)},
      {"65-byte hash", reference_hash(Argon2_id, 1, 64, 1, "pin", 16, 65)},
      // Would make the check allocate far too much.
      {"m over 256 MiB", "$argon2id$v=19$m=262145,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"},
      {"m of 4 GiB", "$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"},
      {"m beyond 32 bits", "$argon2id$v=19$m=99999999999,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"},
      {"7-byte salt", "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbA$aGFzaGhhc2hoYXNoaGFzaA"},
  };
  for (const Case& c : cases) EXPECT_FALSE(argon2_verify(c.hash, "pin")) << c.what << " " << c.hash;
  EXPECT_TRUE(argon2_verify(good, "pin"));
}

}  // namespace
}  // namespace qiv
