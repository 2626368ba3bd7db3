/*
 * Checks where the application keeps its data: how the folder is chosen from environment
 * variables, how it is created with private permissions, and which path each helper gives inside
 * it. The choice is tested through a lookup function instead of the real environment, so it
 * neither depends on nor changes the process. The permission test works on real folders below
 * /tmp.
 */
#include "libs/core/common/data_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

namespace qiv {
namespace {

// Stands in for the process environment. The map is moved into the lambda, so the lookup stays
// usable after this function returns.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // An unset variable is nullopt, which is distinct from one that is set without content.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// QIV_DATA_DIR is taken as it is, while the XDG and HOME choices get the application's folder
// appended. A relative XDG_DATA_HOME is passed over: with HOME=/h the result lies under
// /h/.local/share, and without HOME there is no result.
TEST(DataDir, ResolvesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;  // nullptr: no data directory
  };
  const Case cases[] = {
      {{{"QIV_DATA_DIR", "/t/data"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/t/data"},
      {{{"QIV_DATA_DIR", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/com.kelvo.pharmacypos"},
      {{{"XDG_DATA_HOME", "relative/x"}, {"HOME", "/h"}}, "/h/.local/share/com.kelvo.pharmacypos"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/com.kelvo.pharmacypos"},
      {{{"XDG_DATA_HOME", "/x"}}, "/x/com.kelvo.pharmacypos"},  // no HOME needed then
      {{{"XDG_DATA_HOME", "relative/x"}}, nullptr},
      {{{"HOME", ""}}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    auto dir = resolve_data_dir(env_of(c.env));
    if (c.expected) {
      ASSERT_TRUE(dir.ok()) << c.expected;
      EXPECT_EQ(dir.value(), std::filesystem::path(c.expected));
    } else {
      ASSERT_FALSE(dir.ok());
      EXPECT_NE(dir.error().find("HOME"), std::string::npos);
    }
  }
}

TEST(DataDir, PrivateFolderIsMadeWithEveryMissingParentAt0700) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char tmpl[] = "/tmp/qiv-datadir-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path root = tmpl;
  // The mask belongs to the whole process, so it is put back before the first assertion that could
  // leave the test.
  mode_t old_mask = ::umask(022);  // a usual umask would leave the folders 0755
  auto made = ensure_private_dir(root / "a" / "b" / "c");
  ::umask(old_mask);
  ASSERT_TRUE(made.ok());
  for (const auto& p : {root / "a", root / "a" / "b", root / "a" / "b" / "c"}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask 0777 drops the file-type bits that stat also reports.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_TRUE(ensure_private_dir(root / "a").ok());  // already there
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(ensure_private_dir(root / "file").ok());
  // A regular file in the middle of the path must fail too, not just one at its end.
  EXPECT_FALSE(ensure_private_dir(root / "file" / "sub").ok());
  std::filesystem::remove_all(root);
}

TEST(DataDir, EachNameHasItsHelper) {
  const std::filesystem::path d = "/d";
  EXPECT_EQ(database_path(d), "/d/pharmacy.db");
  EXPECT_EQ(keystore_path(d), "/d/keystore.json");
  EXPECT_EQ(catalog_path(d), "/d/catalog.db");
  EXPECT_EQ(tax_rules_path(d), "/d/tax-rules.json");
  EXPECT_EQ(cloud_file_path(d), "/d/cloud.json");
  EXPECT_EQ(counter_file_path(d), "/d/counter.json");
  EXPECT_EQ(lan_hub_path(d), "/d/lan-hub.json");
  EXPECT_EQ(fiscal_token_path(d), "/d/fiscal-token.json");
  EXPECT_EQ(fiscal_status_path(d), "/d/fiscal-status.json");
  EXPECT_EQ(backups_dir(d), "/d/backups");
  EXPECT_EQ(logs_dir(d), "/d/logs");
  EXPECT_EQ(autostart_choice_path(d), "/d/autostart.txt");
}

}  // namespace
}  // namespace qiv
