/*
 * Checks how a PC's identity is read, hashed, written as a code, parsed and compared.
 * read_machine_facts() takes three texts from a folder tree, hash_machine_facts() turns each into
 * a component, and machine_code() joins the components into the text that parse_machine_code()
 * reads back. machine_matches() then compares two such identities. The tests build small trees in
 * temporary folders, so that only the last one depends on the PC it runs on.
 */
#include "libs/core/machine_id.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

namespace qiv {
namespace {

// The component given for a blank fact. It marks the fact as unknown and never counts as equal
// when two identities are compared.
const std::string kZero(kUnknownComponent);

// A folder laid out like the few parts of a Linux root that the identity reads.
struct FixtureTree {
  // In each optional field no value means that the file is not created at all, which differs from
  // a file that exists with blank text.
  std::optional<std::string> machine_id;
  std::optional<std::string> mountinfo;
  std::vector<std::pair<std::string, std::string>> by_uuid;  // link name -> target
  std::optional<std::string> cpuinfo;
  std::optional<std::string> board_vendor;
  std::optional<std::string> board_name;
};

void put(const std::filesystem::path& file, const std::optional<std::string>& text) {
  if (!text) return;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << *text;
}

std::filesystem::path make_tree(const FixtureTree& t) {
  // mkdtemp replaces the X characters in place, so the template must be a writable array, and
  // afterwards it holds the path of the new folder.
  char tmpl[] = "/tmp/qiv-machine-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path root = tmpl;
  put(root / "etc/machine-id", t.machine_id);
  put(root / "proc/self/mountinfo", t.mountinfo);
  put(root / "proc/cpuinfo", t.cpuinfo);
  put(root / "sys/class/dmi/id/board_vendor", t.board_vendor);
  put(root / "sys/class/dmi/id/board_name", t.board_name);
  if (!t.by_uuid.empty()) std::filesystem::create_directories(root / "dev/disk/by-uuid");
  for (const auto& [name, target] : t.by_uuid) {
    // The link targets are relative and lead to dev/sda1 or dev/sda2 inside the tree, which are
    // never created. Finding the root's id must therefore work without the device file.
    std::filesystem::create_symlink(target, root / "dev/disk/by-uuid" / name);
  }
  return root;
}

// The fifth field is the mount point, and the device follows the file system type after the lone
// hyphen. Only the second line is mounted on /, so the device to look up is /dev/sda2, whose link
// name is the expected id.
const char* kMountinfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "30 27 8:1 / /boot/efi rw,relatime shared:2 - vfat /dev/sda1 rw\n";

// Two processors with different model names show that the first one is used.
const char* kCpuinfo =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 5 5600G with Radeon Graphics\n\n"
    "processor\t: 1\nmodel name\t: Some Other CPU\n";

TEST(MachineId, FactsFromAFixtureTree) {
  struct Case {
    const char* name;
    FixtureTree tree;
    MachineFacts facts;
  };
  const std::vector<std::pair<std::string, std::string>> links = {
      {"0F1E-2D3C", "../../sda1"}, {"7c1a2b3d-0000-4a5b-9c8d-112233445566", "../../sda2"}};
  // The machine id text is expected raw, with its line break, while the hardware parts are trimmed
  // and joined as processor|vendor|board. A missing part leaves its place empty, as in
  // "|Vendor|Board", but when all three are blank the whole text is empty and not "||", so that it
  // hashes to the unknown component.
  const Case cases[] = {
      {"every fact",
       {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", kMountinfo, links, kCpuinfo, "ASUSTeK COMPUTER INC.\n", "PRIME B550M-A\n"},
       {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", "7c1a2b3d-0000-4a5b-9c8d-112233445566",
        "AMD Ryzen 5 5600G with Radeon Graphics|ASUSTeK COMPUTER INC.|PRIME B550M-A"}},
      {"nothing readable", {}, {"", "", ""}},
      {"processor only",
       {std::nullopt, std::nullopt, {}, kCpuinfo, std::nullopt, std::nullopt},
       {"", "", "AMD Ryzen 5 5600G with Radeon Graphics||"}},
      {"board only", {std::nullopt, std::nullopt, {}, std::nullopt, "Vendor\n", "Board\n"}, {"", "", "|Vendor|Board"}},
      {"blank hardware parts",
       {std::nullopt, std::nullopt, {}, "model name\t: \n", " \n", "\n"}, {"", "", ""}},
      {"root on a device without a by-uuid link",
       {std::nullopt, "27 1 0:31 / / rw - overlay overlay rw\n", links, std::nullopt, std::nullopt, std::nullopt},
       {"", "", ""}},
      {"the last mount on / is the one in effect",
       {std::nullopt,
        std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n") + "2 1 8:2 / / rw - ext4 /dev/sda2 rw\n", links,
        std::nullopt, std::nullopt, std::nullopt},
       {"", "7c1a2b3d-0000-4a5b-9c8d-112233445566", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path root = make_tree(c.tree);
    MachineFacts f = read_machine_facts(root);
    EXPECT_EQ(f.machine_guid, c.facts.machine_guid);
    EXPECT_EQ(f.system_uuid, c.facts.system_uuid);
    EXPECT_EQ(f.hardware, c.facts.hardware);
    MachineId id = hash_machine_facts(f);
    // Each comparison works in both directions: a blank fact must give the unknown component, and
    // a fact with text must not.
    EXPECT_EQ(id.components[0] == kZero, c.facts.machine_guid.empty());
    EXPECT_EQ(id.components[1] == kZero, c.facts.system_uuid.empty());
    EXPECT_EQ(id.components[2] == kZero, c.facts.hardware.empty());
    // The checks in this loop do not end the test when they fail, so the folder is still removed
    // after a mismatch.
    std::filesystem::remove_all(root);
  }
}

TEST(MachineId, ComponentTrimsAndLowerCasesFullUnicode) {
  // Pinned: a change of the domain prefix or the text layout would change every PC's code.
  EXPECT_EQ(machine_component("machine_guid", "3d1219c7c4c5404aaa1f6d2a48adfda4"), "2e20d7c50f861e40");
  EXPECT_EQ(machine_component("hardware", "AMD EPYC||"), "04d02e5b4b4950bf");
  struct Same {
    const char* a;
    const char* b;
  };
  // The two texts of each pair must give the same component, so spelling, case and surrounding
  // white space do not turn one PC into another.
  const Same same[] = {
      {"3D1219C7C4C5404AAA1F6D2A48ADFDA4", " 3d1219c7c4c5404aaa1f6d2a48adfda4\n"},
      {"\u00a0\u3000ÄÖÜ\u2003", "äöü"},        // Unicode white space and letters
      {"\u0130STANBUL", "i\u0307stanbul"},      // İ lower-cases to two characters
      {"ΟΔΟΣ", "οδος"},                          // final sigma
  };
  for (const Same& s : same) {
    EXPECT_EQ(machine_component("hardware", s.a), machine_component("hardware", s.b)) << s.a;
  }
  // The name of the fact goes into the hash, so the same text in two facts gives two different
  // components.
  EXPECT_NE(machine_component("machine_guid", "x"), machine_component("system_uuid", "x"));
  // Text that is blank once trimmed is treated as an unread fact and is not hashed, even when it
  // holds Unicode spaces.
  for (const char* blank : {"", " \t\n", "\u00a0\u2028"}) {
    EXPECT_EQ(machine_component("hardware", blank), kZero);
  }
  // Bytes that are not valid UTF-8 must still give a component of the usual length.
  std::string component = machine_component("hardware", std::string("bad \xff\xfe bytes"));
  EXPECT_EQ(component.size(), 16u);
}

TEST(MachineId, ParseTable) {
  const std::string a = "0123456789abcdef", b = "fedcba9876543210", c = "00000000000000ff";
  const std::string canonical = "M1-" + a + "-" + b + "-" + c;
  // The length is 2 for "M1" plus three pieces of one hyphen and 16 digits each: 2 + 3 * 17 = 53.
  ASSERT_EQ(canonical.size(), 53u);
  // Upper or lower case and white space around the code are accepted on input, and writing the
  // parsed id again gives the one canonical form.
  for (const std::string& text : {canonical, "m1-" + a + "-" + b + "-" + c,
                                  "  M1-0123456789ABCDEF-" + b + "-" + c + "\n", "\u00a0" + canonical}) {
    auto id = parse_machine_code(text);
    ASSERT_TRUE(id.ok()) << text;
    EXPECT_EQ(machine_code(id.value()), canonical);
  }
  // White space is accepted only at the ends, so "M1 -" fails. The piece in the last entry has 16
  // characters but 17 bytes in UTF-8, and it is refused like the others.
  const std::string bad[] = {
      "",
      "M1",
      "M1-",
      "M2-" + a + "-" + b + "-" + c,
      "M1" + a + "-" + b + "-" + c,
      "M1-" + a + "-" + b,
      "M1-" + a + "-" + b + "-" + c + "-",
      "M1-" + a + "-" + b + "-" + c + "-" + a,
      "M1-" + a.substr(1) + "-" + b + "-" + c,            // 15 digits
      "M1-" + a + "0-" + b + "-" + c,                     // 17 digits
      "M1-0123456789abcdeg-" + b + "-" + c,               // a letter beyond f
      "M1-" + a + "--" + b + "-" + c,
      "M1 -" + a + "-" + b + "-" + c,
      "M1-" + a + "-" + b + "-" + "00000000000000f\u00e9",  // non-ASCII inside a piece
  };
  for (const std::string& text : bad) {
    auto id = parse_machine_code(text);
    ASSERT_FALSE(id.ok()) << text;
    EXPECT_EQ(id.error().kind, SignedCodeError::Kind::MachineIdMalformed);
    EXPECT_EQ(id.error().message(), "machine id is malformed");
  }
}

TEST(MachineId, MatchNeedsTwoKnownEqualComponents) {
  const std::string g = "1111111111111111", u = "2222222222222222", h = "3333333333333333";
  const std::string x = "4444444444444444";
  auto id = [](std::string a, std::string b, std::string c) {
    MachineId m;
    m.components = {a, b, c};
    return m;
  };
  struct Case {
    const char* name;
    MachineId code;
    MachineId pc;
    bool matches;
  };
  // With a new disk the first and third components still agree, which makes two and is enough.
  // When one of two equal components is the unknown one, only one real agreement is left and the
  // match fails, so PCs that cannot read their facts do not pass for each other.
  const Case cases[] = {
      {"all three equal", id(g, u, h), id(g, u, h), true},
      {"new board", id(g, u, h), id(g, u, x), true},
      {"new disk", id(g, u, h), id(g, x, h), true},
      {"two facts changed", id(g, u, h), id(x, x, h), false},
      {"two equal, one of them unknown", id(g, kZero, h), id(g, kZero, x), false},
      {"equal texts of zeros only", id(kZero, kZero, h), id(kZero, kZero, h), false},
      {"this PC reads one fact", id(g, u, h), id(g, kZero, kZero), false},
  };
  for (const Case& c : cases) {
    auto r = machine_matches(c.code, c.pc);
    EXPECT_EQ(r.ok(), c.matches) << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, SignedCodeError::Kind::MachineMismatch) << c.name;
    }
  }
}

// The facts differ from PC to PC, so only the form of the code is checked, not its value.
TEST(MachineId, ThisMachineHasAWellFormedCode) {
  std::string code = machine_code(machine_id());
  EXPECT_EQ(code.size(), 53u);
  EXPECT_TRUE(parse_machine_code(code).ok()) << code;
}

}  // namespace
}  // namespace qiv
