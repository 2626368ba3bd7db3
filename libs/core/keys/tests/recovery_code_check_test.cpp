/*
 * Runs the local check of a typed recovery code against the keystore file on disk. Each test
 * starts with a keystore that has no recovery wrap; issue() then wraps the database key under a
 * code, and verify() answers true, false or an error. The tests change the keystore between calls,
 * through the library or by cutting and removing the file, and the next verify() shows the effect,
 * so the order of steps inside a test matters.
 */
#include "libs/core/keys/recovery_code_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "libs/core/keys/vault.h"
#include "libs/core/testing/recovery_pc.h"

namespace qiv {
namespace {

// Holds a 0 and 1s, so the O, I and L spellings differ from it.
constexpr const char* kCode = "0123-4567-89AB-CDEF-GHJK-1100";
// Well formed like kCode but with no character in common except the dashes, so neither can pass
// for the other.
constexpr const char* kLaterCode = "ZZZZ-YYYY-XXXX-WWWW-VVVV-TTTT";

class RecoveryCodeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = create_keystore(pc_.state().vault);
    ASSERT_TRUE(key.ok()) << key.error().message();
  }

  // The ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  void issue(const char* code) {
    auto wrapped = set_recovery_wrap(pc_.state().vault, pc_.key(), code);
    ASSERT_TRUE(wrapped.ok()) << wrapped.error().message();
  }

  Result<bool, AppError> verify(std::string_view code) { return verify_recovery_code_local(pc_.state(), code); }

  // Changes the wrap alone and writes the other fields back as read, so a later error comes from
  // the wrap and not from the file around it.
  void set_recovery_wrapped(std::string wrap) {
    auto file = read_keystore(pc_.state().vault);
    ASSERT_TRUE(file.ok());
    file.value().recovery_wrapped = std::move(wrap);
    ASSERT_TRUE(write_keystore(pc_.state().vault, file.value()).ok());
  }

  testing::RecoveryPc pc_;
};

TEST_F(RecoveryCodeCheck, TheIssuedCodeMatchesHoweverItIsTyped) {
  ASSERT_NO_FATAL_FAILURE(issue(kCode));
  const std::pair<const char*, bool> cases[] = {
      {"0123-4567-89AB-CDEF-GHJK-1100", true},
      {"0123-4567-89ab-cdef-ghjk-1100", true},
      {"0123 4567 89AB CDEF GHJK 1100", true},
      {"O123-4567-89AB-CDEF-GHJK-ILOO", true},
      {"0123-4567-89AB-CDEF-GHJK-1101", false},  // wrong
      {"0123-4567-89AB-CDEF-GHJU-1100", false},  // U is not in the alphabet
      {"0123-4567-89AB-CDEF-GHJK-110", false},   // 23 characters
      {"0123-4567-89AB-CDEF-GHJK-11000", false},  // 25 characters
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    auto matches = verify(typed);
    // A wrong or badly formed code is an answer of false, not an error, so ok() is required for
    // the refused rows too.
    ASSERT_TRUE(matches.ok()) << matches.error().message;
    EXPECT_EQ(matches.value(), expected);
  }
}

TEST_F(RecoveryCodeCheck, ANewCodeReplacesTheOldOneWhileAnEarlierWrapStillOpensWithIt) {
  ASSERT_NO_FATAL_FAILURE(issue(kCode));
  // What a backup made now carries.
  auto vault = read_keystore(pc_.state().vault);
  ASSERT_TRUE(vault.ok() && vault.value().recovery_wrapped);
  const std::string earlier_wrap = *vault.value().recovery_wrapped;

  ASSERT_NO_FATAL_FAILURE(issue(kLaterCode));
  EXPECT_EQ(verify(kCode).value(), false);
  EXPECT_EQ(verify(kLaterCode).value(), true);
  // The wrap and its code are enough to open the key; the keystore, which now holds the later
  // wrap, plays no part.
  auto opened = unwrap_recovery_wrap(earlier_wrap, kCode);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const DatabaseKey key = pc_.key();
  EXPECT_TRUE(std::equal(opened.value().bytes().begin(), opened.value().bytes().end(), key.bytes().begin()));
}

TEST_F(RecoveryCodeCheck, NoCodeIsFalseAndABrokenVaultIsAnError) {
  EXPECT_EQ(verify(kCode).value(), false);  // none issued yet

  // The typed code is read before the wrap: a badly formed one is false even where the wrap
  // itself is damaged, so no key derivation runs for it.
  ASSERT_NO_FATAL_FAILURE(set_recovery_wrapped("514d5353a"));
  EXPECT_EQ(verify("0123").value(), false);
  // This code is well formed, so the check goes on to the wrap, whose odd number of digits cannot
  // make whole hex bytes.
  auto odd = verify(kCode);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().code, "VAULT_ERROR");
  EXPECT_EQ(odd.error().message, "keystore is corrupt");

  // Cutting the file to 10 bytes damages the keystore itself, not just the wrap inside it.
  std::filesystem::resize_file(pc_.state().vault.path, 10);
  auto corrupt = verify(kCode);
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error().code, "VAULT_ERROR");

  std::filesystem::remove(pc_.state().vault.path);
  auto missing = verify(kCode);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "VAULT_ERROR");
  EXPECT_EQ(missing.error().message, "keystore not found");
}

}  // namespace
}  // namespace qiv
