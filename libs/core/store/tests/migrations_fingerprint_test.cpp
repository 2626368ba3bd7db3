/*
 * Checks that the fingerprint is a SHA-256 over the migration names, sorted and each ended by a
 * line feed, and that the built-in list agrees with the .sql files in the source tree.
 */
#include "libs/core/store/migrations_fingerprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qiv {
namespace {

TEST(MigrationsFingerprint, NamesInByteOrderEachWithALineFeed) {
  // sha256("0000_init\n0001_more\n0010_last\n"); the SQL takes no part.
  const Migration unsorted[] = {{"0010_last", "SELECT 3;"}, {"0000_init", "SELECT 1;"}, {"0001_more", "x"}};
  EXPECT_EQ(migrations_fingerprint(unsorted), "5db0db07d9dcfd66bbfa27764491dcd4fd1b6a9cbdd783dd09c0961c0a2ef0ee");
  // No migrations means hashing no bytes, which gives SHA-256's well-known empty digest.
  EXPECT_EQ(migrations_fingerprint(std::span<const Migration>()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MigrationsFingerprint, BuildCoversTheSqlFilesOfTheSourceTree) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QIV_SOURCE_DIR) / "migrations")) {
    if (entry.is_regular_file() && entry.path().extension() == ".sql") names.push_back(entry.path().stem().string());
  }
  ASSERT_FALSE(names.empty());
  std::vector<Migration> listed;
  // The SQL can stay empty because only names are hashed, and the directory's unspecified order
  // does not matter because they are sorted.
  for (const std::string& name : names) listed.push_back({name, ""});
  EXPECT_EQ(migrations_fingerprint(), migrations_fingerprint(listed));
}

}  // namespace
}  // namespace qiv
