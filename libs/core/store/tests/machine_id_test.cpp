/*
 * Tests the machine identity along its whole path: facts are read from a root folder, hashed into
 * three components, written as an M1 code, parsed back, compared with another PC's and carried in
 * JSON. Temporary folders serve as roots so that the expected facts are fixed; the last test alone
 * uses the running machine. The component order is shared throughout: machine GUID, system UUID,
 * hardware. A fact that is missing or blank becomes the all-zero component, which counts as
 * unknown and never helps a match.
 */
#include "libs/core/store/machine_id.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "libs/core/records/json.h"

namespace qiv {
namespace {

// A std::string copy, so that it compares directly with components and can be placed in a
// MachineId.
const std::string kZero(kUnknownComponent);

// A folder laid out like the few parts of a Linux root that the identity reads.
struct FixtureTree {
  // For the optional fields, nullopt leaves the file out, while an empty string would create an
  // empty file.
  std::optional<std::string> machine_id;
  std::optional<std::string> mountinfo;
  // Targets are stored as given and the device files are never created, so the links dangle and
  // the reader cannot depend on the device being there.
  std::vector<std::pair<std::string, std::string>> by_uuid;  // link name -> target
  std::optional<std::string> cpuinfo;
  std::optional<std::string> board_vendor;
  std::optional<std::string> board_name;
};

void put(const std::filesystem::path& file, const std::optional<std::string>& text) {
  // Returns before the folder is made, so an absent fact adds neither a file nor its parent.
  if (!text) return;
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps the bytes exact, NULs included. The temporary stream closes at the end of
  // the statement, so the text is on disk before a reader opens it.
  std::ofstream(file, std::ios::binary) << *text;
}

// Builds the tree in a fresh folder; the caller removes it.
std::filesystem::path make_tree(const FixtureTree& t) {
  // Must be a writable array: mkdtemp replaces the X's in place, and the result becomes the root.
  char tmpl[] = "/tmp/qiv-machine-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path root = tmpl;
  put(root / "etc/machine-id", t.machine_id);
  put(root / "proc/self/mountinfo", t.mountinfo);
  put(root / "proc/cpuinfo", t.cpuinfo);
  put(root / "sys/class/dmi/id/board_vendor", t.board_vendor);
  put(root / "sys/class/dmi/id/board_name", t.board_name);
  // create_symlink does not make parent folders, so this one has to exist before the loop.
  if (!t.by_uuid.empty()) std::filesystem::create_directories(root / "dev/disk/by-uuid");
  for (const auto& [name, target] : t.by_uuid) {
    std::filesystem::create_symlink(target, root / "dev/disk/by-uuid" / name);
  }
  return root;
}

// The fifth field is the mount point. Only the /dev/sda2 line has / there, though all three lines
// have / as their fourth field, so a reader that looks at the wrong field would pick /proc's line
// or the EFI partition.
const char* kMountinfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "30 27 8:1 / /boot/efi rw,relatime shared:2 - vfat /dev/sda1 rw\n";

// The second processor has a different model name, so taking the last one instead of the first
// would show.
const char* kCpuinfo =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 5 5600G with Radeon Graphics\n\n"
    "processor\t: 1\nmodel name\t: Some Other CPU\n";

// The largest fact file still read, 65,536 bytes; the boundary rows below are built from it.
const std::size_t kFactLimit = 64 * 1024;

// A /proc/cpuinfo of a large machine: each processor's block carries a long flags line, so the
// whole text is far beyond the fact files' 64 KiB.
std::string big_cpuinfo(int processors) {
  // With 200 processors the flags lines alone come to 200,000 bytes, about three times the limit.
  std::string text;
  for (int i = 0; i < processors; ++i) {
    text += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\n";
    text += "model name\t: CPU number " + std::to_string(i) + "\n";
    text += "flags\t\t: " + std::string(1000, 'f') + "\n\n";
  }
  return text;
}

// A mountinfo of many mounts, with the root file system's line at its end.
std::string big_mountinfo() {
  std::string text;
  // Runs until the tmpfs lines pass 65,536 bytes, so the root line added afterwards lies wholly
  // beyond the limit.
  for (int i = 0; text.size() <= kFactLimit; ++i) {
    text += std::to_string(100 + i) + " 27 0:" + std::to_string(50 + i) + " / /run/user/" + std::to_string(i) +
            " rw,nosuid - tmpfs tmpfs rw,size=100k\n";
  }
  return text + "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n";
}

// Each row builds a tree, reads its facts and hashes them. The facts keep the case found in the
// file; lower-casing belongs to the component step, which is why the first row expects upper-case
// digits.
TEST(MachineId, FactsFromAFixtureTree) {
  struct Case {
    const char* name;
    FixtureTree tree;
    MachineFacts facts;
  };
  // Two levels up from dev/disk/by-uuid is dev, so ../../sda2 means /dev/sda2, the source of the
  // root mount in kMountinfo; the sda1 link is the wrong answer there.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"0F1E-2D3C", "../../sda1"}, {"7c1a2b3d-0000-4a5b-9c8d-112233445566", "../../sda2"}};
  // Hardware is processor|vendor|board, and a missing part keeps its bar, as in "|Vendor|Board".
  // In the 64 KiB row, 65,535 letters and a line feed make exactly 65,536 bytes and are read,
  // while the board name's 65,537 bytes give an empty fact. The processor text has a different
  // rule: a long one is still searched within its first 64 KiB, so CPU number 0 is found but a
  // name after 65,536 line feeds is not. The mount table has no such cut.
  const Case cases[] = {
      {"every fact",
       {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", kMountinfo, links, kCpuinfo, "ASUSTeK COMPUTER INC.\n", "PRIME B550M-A\n"},
       {"3D1219C7C4C5404AAA1F6D2A48ADFDA4", "7c1a2b3d-0000-4a5b-9c8d-112233445566",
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
      {"a fact file of 64 KiB is read, one byte more is not",
       {std::string(kFactLimit - 1, 'a') + "\n", std::nullopt, {}, std::nullopt, std::nullopt,
        std::string(kFactLimit, 'b') + "\n"},
       {std::string(kFactLimit - 1, 'a'), "", ""}},
      {"200 processors: the first model name only",
       {std::nullopt, std::nullopt, {}, big_cpuinfo(200), std::nullopt, std::nullopt},
       {"", "", "CPU number 0||"}},
      {"a first model name beyond 64 KiB is not read",
       {std::nullopt, std::nullopt, {}, std::string(kFactLimit, '\n') + "model name\t: Late CPU\n", std::nullopt,
        std::nullopt},
       {"", "", ""}},
      {"a mountinfo beyond 64 KiB is read to its end",
       {std::nullopt, big_mountinfo(), links, std::nullopt, std::nullopt, std::nullopt},
       {"", "7c1a2b3d-0000-4a5b-9c8d-112233445566", ""}},
      {"trailing NULs and line feeds dropped, ill-formed UTF-8 replaced",
       {"abc\n\0", std::nullopt, {}, std::nullopt, std::string("Vendor\0\0", 8), "Bo\xffrd\n"},
       {"abc", "", "|Vendor|Bo\uFFFDrd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path root = make_tree(c.tree);
    MachineFacts f = read_machine_facts(root);
    EXPECT_EQ(f.machine_guid, c.facts.machine_guid);
    EXPECT_EQ(f.system_uuid, c.facts.system_uuid);
    EXPECT_EQ(f.hardware, c.facts.hardware);
    MachineId id = hash_machine_facts(f);
    // Comparing two truth values checks both directions: an empty fact must give the zero
    // component, and a known fact must not.
    EXPECT_EQ(id.components[0] == kZero, c.facts.machine_guid.empty());
    EXPECT_EQ(id.components[1] == kZero, c.facts.system_uuid.empty());
    EXPECT_EQ(id.components[2] == kZero, c.facts.hardware.empty());
    std::filesystem::remove_all(root);
  }
}

TEST(MachineId, FactPathsThatAreNotRegularFilesReadAsEmpty) {
  // A folder where a board file should be, and a named pipe as the machine-id: neither is read
  // (the pipe would otherwise hold the start-up until something wrote to it).
  std::filesystem::path root =
      make_tree({std::nullopt, kMountinfo, {}, kCpuinfo, std::nullopt, "Board\n"});
  // The tree was built without a vendor, so this path is still free to become a folder.
  std::filesystem::create_directories(root / "sys/class/dmi/id/board_vendor");
  // No machine-id was given, so make_tree made no etc folder, and mkfifo needs one.
  std::filesystem::create_directories(root / "etc");
  ASSERT_EQ(mkfifo((root / "etc/machine-id").c_str(), 0600), 0);
  MachineFacts f = read_machine_facts(root);
  EXPECT_EQ(f.machine_guid, "");
  // The unreadable vendor leaves its place empty between the two bars; the other parts are still
  // read.
  EXPECT_EQ(f.hardware, "AMD Ryzen 5 5600G with Radeon Graphics||Board");
  std::filesystem::remove_all(root);
}

// Traces for the last two rows: "| \t|" loses its outer bars, then its white space, and ends
// empty; " | | " begins and ends with a space, so no bar is stripped and the text stays.
TEST(MachineId, HardwareTextIsEmptyOnlyWhenNothingButBarsAndWhiteSpaceRemain) {
  struct Case {
    const char* cpu;
    const char* vendor;
    const char* board;
    const char* text;
  };
  const Case cases[] = {
      {"CPU", "Vendor", "Board", "CPU|Vendor|Board"},
      {"CPU", "", "", "CPU||"},
      {"", "", "Board", "||Board"},
      {"", "", "", ""},
      {"", " \t", "", ""},          // bars stripped at both ends first, then the white space
      {" ", " ", " ", " | | "},    // no bar at either end: kept whole, a non-zero component
  };
  for (const Case& c : cases) {
    std::string text = hardware_text(c.cpu, c.vendor, c.board);
    EXPECT_EQ(text, c.text) << c.cpu << "|" << c.vendor << "|" << c.board;
    EXPECT_EQ(machine_component("hardware", text) == kZero, std::string(c.text).empty()) << c.text;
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
  const Same same[] = {
      {"3D1219C7C4C5404AAA1F6D2A48ADFDA4", " 3d1219c7c4c5404aaa1f6d2a48adfda4\n"},
      {"\u00a0\u3000ÄÖÜ\u2003", "äöü"},        // Unicode white space and letters
      {"\u0130STANBUL", "i\u0307stanbul"},      // İ lower-cases to two characters
      {"ΟΔΟΣ", "οδος"},                          // final sigma
  };
  for (const Same& s : same) {
    EXPECT_EQ(machine_component("hardware", s.a), machine_component("hardware", s.b)) << s.a;
  }
  // The component's name is part of what is hashed, so equal texts under different names do not
  // collide here.
  EXPECT_NE(machine_component("machine_guid", "x"), machine_component("system_uuid", "x"));
  // Blank is judged by Unicode white space: the no-break space and the line separator count too.
  for (const char* blank : {"", " \t\n", "\u00a0\u2028"}) {
    EXPECT_EQ(machine_component("hardware", blank), kZero);
  }
  // Ill-formed UTF-8 must still give a component of the usual length; its value is not pinned.
  std::string component = machine_component("hardware", std::string("bad \xff\xfe bytes"));
  EXPECT_EQ(component.size(), 16u);
}

TEST(MachineId, ParseTable) {
  const std::string a = "0123456789abcdef", b = "fedcba9876543210", c = "00000000000000ff";
  const std::string canonical = "M1-" + a + "-" + b + "-" + c;
  // 2 characters for M1 plus 3 times 17, a dash and 16 digits, make 53.
  ASSERT_EQ(canonical.size(), 53u);
  // Either case and outer white space, including a no-break space, are accepted; writing the
  // parsed value back always gives the canonical form.
  for (const std::string& text : {canonical, "m1-" + a + "-" + b + "-" + c,
                                  "  M1-0123456789ABCDEF-" + b + "-" + c + "\n", "\u00a0" + canonical}) {
    auto id = parse_machine_code(text);
    ASSERT_TRUE(id.ok()) << text;
    EXPECT_EQ(machine_code(id.value()), canonical);
  }
  // Pieces are checked for count, length and digits. The last row has 15 digits and an é: 16
  // characters but 17 bytes, so a count of characters alone would let it through.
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
    // The kind and message are the same whichever rule was broken.
    EXPECT_EQ(id.error().kind, SignedCodeError::Kind::MachineIdMalformed);
    EXPECT_EQ(id.error().message(), "machine id is malformed");
  }
}

TEST(MachineId, MatchNeedsTwoKnownEqualComponents) {
  const std::string g = "1111111111111111", u = "2222222222222222", h = "3333333333333333";
  const std::string x = "4444444444444444";
  // Arguments go in component order: GUID, UUID, hardware.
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
  // Zero components are left out of the count even when equal. For g,0,h against g,0,x only g
  // counts, so one is short of the two needed; 0,0,h against itself has three equal texts but
  // again just one known match.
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

TEST(MachineId, JsonIsTheMachineCodeAndABadCodeMakesTheDocumentUnreadable) {
  MachineId id;
  id.components = {"0123456789abcdef", kZero, "00000000000000ff"};
  nlohmann::ordered_json written = {{"machineId", id}};
  EXPECT_EQ(written.dump(), R"({"machineId":"M1-0123456789abcdef-0000000000000000-00000000000000ff"})");
  // Read back through the plain json type, so the conversion is not tied to ordered_json.
  EXPECT_EQ(nlohmann::json(id).get<MachineId>().components, id.components);

  // The code is parsed while the record is read, so a malformed one must come back as a failed
  // result and not as an exception.
  auto read = [](std::string_view text) {
    return read_record_text<MachineId>(text, [](const nlohmann::json& v) -> RecordResult<MachineId> {
      return read_record([&] { return v.at("machineId").get<MachineId>(); });
    });
  };
  auto upper = read(R"({"machineId":" M1-0123456789ABCDEF-0000000000000000-00000000000000FF "})");
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ(upper->components, id.components);
  // In order: a last piece of 15 digits, an unsupported prefix, and a number where text is
  // required.
  for (const char* bad : {R"({"machineId":"M1-0123456789abcdef-0000000000000000-00000000000000f"})",
                          R"({"machineId":"M2-0123456789abcdef-0000000000000000-00000000000000ff"})",
                          R"({"machineId":7})"}) {
    auto r = read(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  // The parser's own message must survive inside the record's error text.
  auto r = read(R"({"machineId":"M1-x"})");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("machine id is malformed"), std::string::npos) << r.error();
}

// Only the form is checked, since the value differs from host to host. It holds even where facts
// cannot be read, as an unknown component is also 16 digits long.
TEST(MachineId, ThisMachineHasAWellFormedCode) {
  std::string code = machine_code(machine_id());
  EXPECT_EQ(code.size(), 53u);
  EXPECT_TRUE(parse_machine_code(code).ok()) << code;
}

}  // namespace
}  // namespace qiv
