// save_file: the question the host is asked (cleaned name, Downloads, the workbook filter),
// the atomic write with each of its steps failed in turn, the serve host's claim of a free
// name in Downloads, the streamed reading of the arguments, and a real save through the
// serve host into the sandbox's Downloads.
#include "apps/pos/commands/file_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "apps/pos/shell/downloads_placement.h"
#include "libs/platform/json_text.h"
#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// The system's files in a test folder, with a Downloads folder of the test's choosing, where
// the Nth call of one step fails with a chosen errno before touching anything.
class TestFiles final : public SaveFiles {
 public:
  // The steps that can be made to fail. Looking up a mode, removing a file and syncing a folder
  // have no entry here, so those calls go straight to the real system.
  enum class Op { CreateNew, Write, Fsync, Rename };

  // Arms one fault and replaces a pending one. `nth` counts calls of `op` from now on, so 1 means
  // the very next call; calls of other steps don't count.
  void fail(Op op, int nth, int error) { fault_ = Fault{op, nth, error}; }

  // Empty stands for a PC without a Downloads folder. It is read afresh at each call, so a test
  // may change it between two saves.
  std::optional<fs::path> downloads;

  std::optional<fs::path> downloads_folder() override { return downloads; }
  Result<std::optional<mode_t>, int> mode_of(const fs::path& path) override { return real().mode_of(path); }
  // The fault is consulted before the real call, so a failed creation leaves nothing on disk.
  // Write, fsync and rename follow the same order.
  Result<UniqueFd, int> create_new(const fs::path& file, mode_t mode) override {
    if (auto e = step(Op::CreateNew)) return err(*e);
    return real().create_new(file, mode);
  }
  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override {
    if (auto e = step(Op::Write)) return err(*e);
    return real().write(fd, bytes);
  }
  Result<void, int> fsync(int fd) override {
    if (auto e = step(Op::Fsync)) return err(*e);
    return real().fsync(fd);
  }
  Result<void, int> rename(const fs::path& from, const fs::path& to) override {
    if (auto e = step(Op::Rename)) return err(*e);
    return real().rename(from, to);
  }
  // Goes to the real system even after a fault, so the clean-up that follows a failed save really
  // happens and the folder can be checked for leftovers.
  Result<void, int> remove(const fs::path& file) override { return real().remove(file); }
  void sync_folder(const fs::path& folder) override { real().sync_folder(folder); }

 private:
  struct Fault {
    Op op;
    int nth;
    int error;
  };
  static SaveFiles& real() { return system_save_files(); }
  std::optional<int> step(Op op) {
    // The order of the tests matters: the count goes down only when a fault is armed and the step
    // matches. With nth = 2 the first matching call brings it to 1 and passes, and the second
    // brings it to 0 and fails.
    if (!fault_ || fault_->op != op || --fault_->nth > 0) return std::nullopt;
    int e = fault_->error;
    // A fault fires once. Later calls of the same step succeed, so a test can arm the next fault
    // without undoing this one.
    fault_.reset();
    return e;
  }
  std::optional<Fault> fault_;
};

// Answers each question with a place the test set (none: cancelled), and keeps the questions.
class ScriptedLocations final : public SaveLocations {
 public:
  std::optional<SaveChoice> answer;
  std::vector<SaveRequest> asked;
  Result<std::optional<SaveChoice>, AppError> choose(const SaveRequest& request) override {
    asked.push_back(request);
    return answer;
  }
};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Binary mode and a read up to end of file keep NUL bytes and line ends as they are. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& file, std::string_view text, fs::perms mode) {
  // The stream is a temporary, closed and flushed at the end of this statement, so the text is on
  // file before the mode changes. Setting the mode explicitly makes it independent of the umask
  // the tests run under.
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Keeps the permission bits and drops the file type bits. When stat fails, the zeroed struct makes
// the answer 0, which none of the expected modes equals.
mode_t mode_of(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class SaveFileTest : public ::testing::Test {
 protected:
  SaveFileTest() {
    // mkdtemp writes the chosen letters over the X's in place, so it needs a string of its own
    // that can be changed. The path is then copied into `folder_`.
    std::string pattern = (fs::temp_directory_path() / "qiv-save-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    // Downloads and the folder the tests inspect are the same one, so a stray file from a save
    // shows up in `names_in(folder_)`.
    files_.downloads = folder_;
  }
  ~SaveFileTest() override { fs::remove_all(folder_); }

  // Saves through the scripted answer. The mask 022 is passed as an argument, so the expected
  // modes don't depend on the process's own umask.
  CommandResult save(std::string name, std::string_view bytes) {
    return save_file(SaveFileArgs{std::move(name), bytes_of(bytes)}, locations_, files_, 022);
  }
  // Sets the answer for the saves that follow, until the next call. Without it `answer` is empty
  // and a save counts as cancelled.
  void choose(const fs::path& file) { locations_.answer = SaveChoice{file.string(), false}; }

  fs::path folder_;
  TestFiles files_;
  ScriptedLocations locations_;
};

TEST_F(SaveFileTest, AsksWithTheCleanedNameFromDownloadsWithTheFilterOfAWorkbook) {
  struct Case {
    std::string name;
    std::string proposed;
    bool excel_filter;
  };
  // Forbidden and control characters each become one dash: U+0080 is two bytes but gives a single
  // "-", while U+00A0 is no control character and stays. The filter ignores case but needs the
  // dot, so "xlsx" alone gets none. It is chosen from the shortened name: in the last row 205
  // characters are cut to 150, the ".xlsx" is lost and the filter with it. The literals are split
  // because a hex escape would otherwise swallow a following letter such as "a".
  const Case cases[] = {
      {"Sales 1/2/2025.xlsx", "Sales 1-2-2025.xlsx", true},
      {"STOCK.XLSX", "STOCK.XLSX", true},
      {"customers.csv", "customers.csv", false},
      {"xlsx", "xlsx", false},
      {"a<b>c:d\"e/f\\g|h?i*j.xlsx", "a-b-c-d-e-f-g-h-i-j.xlsx", true},
      {"t\x01" "a\x1f" "b\x7f" "c\xc2\x80" "d\xc2\x9f" "e\xc2\xa0.xlsx", "t-a-b-c-d-e\xc2\xa0.xlsx", true},
      // 200 characters of two and three bytes: the first 150 characters, never cut inside one.
      {repeat("\xc3\xa9\xd8\xa7", 100), repeat("\xc3\xa9\xd8\xa7", 75), false},
      {repeat("\xe2\x82\xa8", 200) + ".xlsx", repeat("\xe2\x82\xa8", 150), false},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so a size of 1 below shows that one save asks exactly one question.
    locations_.asked.clear();
    auto answer = save(c.name, "x");
    ASSERT_TRUE(answer.ok()) << c.name;
    // Cancelling is a success whose value is JSON null, not an error.
    EXPECT_EQ(answer.value(), nullptr) << c.name;  // cancelled
    ASSERT_EQ(locations_.asked.size(), 1u);
    EXPECT_EQ(locations_.asked[0].proposed_name, c.proposed) << c.name;
    EXPECT_EQ(locations_.asked[0].excel_filter, c.excel_filter) << c.name;
    EXPECT_EQ(locations_.asked[0].downloads, folder_);
  }
  // A missing Downloads folder doesn't stop the question: it is asked with no starting folder.
  files_.downloads.reset();
  ASSERT_TRUE(save("a.xlsx", "x").ok());
  EXPECT_EQ(locations_.asked.back().downloads, std::nullopt);
  EXPECT_TRUE(names_in(folder_).empty()) << "a cancelled save writes nothing";
}

TEST_F(SaveFileTest, WritesTheChosenFileAndAReplacedFileKeepsItsMode) {
  choose(folder_ / "new.xlsx");
  // The length 6 is given because the bytes hold a NUL; a string built from the bare literal would
  // stop after four bytes.
  auto made = save("new.xlsx", std::string("PK\x03\x04\0\xff", 6));
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made.value(), (folder_ / "new.xlsx").string());
  EXPECT_EQ(read_file(folder_ / "new.xlsx"), std::string("PK\x03\x04\0\xff", 6));
  EXPECT_EQ(mode_of(folder_ / "new.xlsx"), 0644u);  // 0666 less the user's 022

  // Both values are picked to tell the outcomes apart: 0640 differs from the 0644 of a new file,
  // and the longer old text would leave a tail if the file were overwritten in place without being
  // cut.
  write_file(folder_ / "old.xlsx", "old bytes, longer than the new ones", fs::perms(0640));
  choose(folder_ / "old.xlsx");
  ASSERT_TRUE(save("old.xlsx", "new").ok());
  EXPECT_EQ(read_file(folder_ / "old.xlsx"), "new");
  EXPECT_EQ(mode_of(folder_ / "old.xlsx"), 0640u);
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"new.xlsx", "old.xlsx"})) << "no temporary file left";
}

TEST_F(SaveFileTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    TestFiles::Op op;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {TestFiles::Op::CreateNew, EACCES, "io error: Permission denied"},
      {TestFiles::Op::Write, ENOSPC, "io error: No space left on device"},
      {TestFiles::Op::Fsync, EIO, "io error: Input/output error"},
      {TestFiles::Op::Rename, EXDEV, "io error: Invalid cross-device link"},
  };
  // Written once for the whole loop: every case relies on the one before it having left "old"
  // untouched.
  write_file(folder_ / "stock.xlsx", "old", fs::perms(0644));
  choose(folder_ / "stock.xlsx");
  for (const Case& c : cases) {
    files_.fail(c.op, 1, c.error);
    auto answer = save("stock.xlsx", "new bytes");
    ASSERT_FALSE(answer.ok()) << c.message;
    EXPECT_EQ(answer.error().code, "IO_ERROR");
    // The text after "io error: " is the system's own description of the errno, so EACCES gives
    // "Permission denied".
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(read_file(folder_ / "stock.xlsx"), "old") << c.message;
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"stock.xlsx"}) << c.message;
  }
}

TEST_F(SaveFileTest, APlaceThatIsNoFileOnThisPcIsRefused) {
  // The chooser can answer with an address instead of a path. The save must end in an error, not
  // create a file by that name.
  locations_.answer = SaveChoice{"sftp://server/share/stock.xlsx", false};
  auto answer = save("stock.xlsx", "bytes");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "IO_ERROR");
  EXPECT_EQ(answer.error().message, "io error: the chosen place is not a file on this PC");
  EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(SaveFileTest, TheServeHostClaimsTheFirstFreeNameInDownloads) {
  // One placement serves the whole test. It looks up Downloads through `files_` at each save,
  // which is why the refusals below can change the folder without making a new placement.
  auto placement = downloads_placement(files_);
  write_file(folder_ / "Stock.xlsx", "someone's file", fs::perms(0600));
  auto save_here = [&](const std::string& name, std::string_view bytes) {
    return save_file(SaveFileArgs{name, bytes_of(bytes)}, *placement, files_, 022);
  };
  auto second = save_here("Stock.xlsx", "two");
  ASSERT_TRUE(second.ok()) << second.error().message;
  // Numbering starts at 2 and goes before the extension. With "Stock.xlsx" taken, the saves get
  // "Stock (2).xlsx" and then "Stock (3).xlsx"; "notes" has no extension, so its second copy is
  // "notes (2)".
  EXPECT_EQ(second.value(), (folder_ / "Stock (2).xlsx").string());
  ASSERT_TRUE(save_here("Stock.xlsx", "three").ok());
  ASSERT_TRUE(save_here("notes", "n1").ok());
  ASSERT_TRUE(save_here("notes", "n2").ok());
  EXPECT_EQ(read_file(folder_ / "Stock.xlsx"), "someone's file");
  EXPECT_EQ(read_file(folder_ / "Stock (2).xlsx"), "two");
  EXPECT_EQ(read_file(folder_ / "Stock (3).xlsx"), "three");
  EXPECT_EQ(read_file(folder_ / "notes (2)"), "n2");
  EXPECT_EQ(mode_of(folder_ / "Stock (3).xlsx"), 0644u);

  // A write that fails gives the claimed name back.
  files_.fail(TestFiles::Op::Write, 1, ENOSPC);
  EXPECT_FALSE(save_here("Stock.xlsx", "four").ok());
  // 4 is the next free number after the saves above, so this is the name that the failed save had
  // claimed.
  EXPECT_FALSE(fs::exists(folder_ / "Stock (4).xlsx"));

  struct Refusal {
    std::string name;
    std::optional<fs::path> downloads;
    const char* message;
  };
  const Refusal refusals[] = {
      {"a.xlsx", std::nullopt, "io error: this PC names no Downloads folder"},
      {"a.xlsx", folder_ / "missing", "io error: No such file or directory"},
      {"", folder_, "io error: a file cannot be named \"\""},
      {".", folder_, "io error: a file cannot be named \".\""},
      {"..", folder_, "io error: a file cannot be named \"..\""},
  };
  // Taken before the refusals, so the comparison at the end shows that none of them left a claimed
  // name behind.
  const std::set<std::string> before = names_in(folder_);
  for (const Refusal& r : refusals) {
    files_.downloads = r.downloads;
    auto answer = save_here(r.name, "x");
    ASSERT_FALSE(answer.ok()) << r.message;
    EXPECT_EQ(answer.error().message, r.message);
  }
  EXPECT_EQ(names_in(folder_), before);
}

ArgResult<SaveFileArgs> read_args(std::string_view text) {
  return read_save_file_args(CommandArgs::from_text("save_file", text));
}

TEST(SaveFileArgs, ReadsAFewMegabytesOfBytesStraightIntoTheBuffer) {
  std::string text = R"({"bytes":[)";
  std::vector<std::uint8_t> expected;
  // 7 and 256 share no factor, so i * 7 % 256 runs through all 256 byte values before repeating:
  // 0, 7, 14 and so on up to 252, then 3. Numbers of one, two and three digits are thereby mixed
  // through the text.
  for (int i = 0; text.size() < 6 * 1024 * 1024; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(i * 7 % 256);
    expected.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  }
  // Puts a nested value under an unknown key, which must be skipped, and the name after the bytes,
  // so the reader can't count on the key order.
  text += R"(],"other":{"k":[1,"x"]},"fileName":"Big.xlsx"})";
  auto args = read_args(text);
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args.value().file_name, "Big.xlsx");
  EXPECT_EQ(args.value().bytes, expected);
}

TEST(SaveFileArgs, RefusalsAreTheDecodersTextsInTheirOrder) {
  // Builds the refusal for a fault in one key. Faults in the text as a whole use `unread`, which
  // names no key.
  auto at = [](std::string key, std::string reason) {
    return "invalid args `" + key + "` for command `save_file`: " + reason;
  };
  const std::string unread = "invalid args for command `save_file`: ";
  const std::string no_name = at("fileName", "command save_file missing required key fileName");
  // `fileName` is judged before `bytes` wherever it stands in the text: with [256] first and a
  // list as the name, the name is reported. Inside `bytes` the first bad item decides, so
  // [1,-1,256] reports -1 and never gets to 256. Columns count from 1 and point at the last
  // character read: in the duplicate case, column 22 is the closing quote of the second "bytes".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"bytes":[1]})", no_name},
      {R"([{"fileName":"a","bytes":[]}])", no_name},
      {R"({"fileName":5,"bytes":[1]})", at("fileName", "invalid type: integer `5`, expected a string")},
      {R"({"bytes":[256],"fileName":["a"]})", at("fileName", "invalid type: sequence, expected a string")},
      {R"({"fileName":"a"})", at("bytes", "command save_file missing required key bytes")},
      {R"({"fileName":"a","bytes":"AQI="})", at("bytes", "invalid type: string \"AQI=\", expected a sequence")},
      {R"({"fileName":"a","bytes":{"0":1}})", at("bytes", "invalid type: map, expected a sequence")},
      {R"({"fileName":"a","bytes":[1,[2],300]})", at("bytes", "invalid type: sequence, expected u8")},
      {R"({"fileName":"a","bytes":[1,2.0]})", at("bytes", "invalid type: floating point `2.0`, expected u8")},
      {R"({"fileName":"a","bytes":[1,-1,256]})", at("bytes", "invalid value: integer `-1`, expected u8")},
      // A text that is no JSON value within the rules is refused before any key is looked at.
      {R"({"bytes":[256],"bytes":[1],"fileName":"a"})", unread + "duplicate key 'bytes' at line 1 column 22"},
      {R"({"fileName":"a","bytes":[256]} x)",
       unread + "syntax error while parsing value - invalid literal; expected end of input at line 1 column 32"},
      {std::string(R"({"fileName":"a","bytes":[1]})") + '\0', unread + "a NUL byte in the text at line 1 column 29"},
  };
  for (const auto& [text, refusal] : cases) {
    auto args = read_args(text);
    ASSERT_FALSE(args.ok()) << text;
    EXPECT_EQ(args.error(), refusal) << text;
  }
  // "-0" carries a minus sign but its value is 0, so it is taken as a byte, unlike "-1" above.
  auto negative_zero = read_args(R"({"fileName":"a","bytes":[-0,255]})");
  ASSERT_TRUE(negative_zero.ok()) << negative_zero.error();
  EXPECT_EQ(negative_zero.value().bytes, (std::vector<std::uint8_t>{0, 255}));
}

// What the strict rules make of `text` as save_file's arguments: an object with a text
// `fileName` and a `bytes` list of integers 0–255 ("-0" among them) gives its name and bytes;
// anything else none.
std::optional<SaveFileArgs> strict_reading(std::string_view text) {
  auto value = json_text_to_value_strict(text, kJsonNestingLimit);
  if (!value.ok() || !value.value().is_object()) return std::nullopt;
  const nlohmann::json& v = value.value();
  // Presence is tested before each lookup because operator[] on a const JSON object must not be
  // given a key that is absent.
  if (!v.contains("fileName") || !v["fileName"].is_string() || !v.contains("bytes") || !v["bytes"].is_array()) {
    return std::nullopt;
  }
  SaveFileArgs args{v["fileName"].get<std::string>(), {}};
  for (const nlohmann::json& item : v["bytes"]) {
    // The parser stores numbers without a minus sign as unsigned and those with one as signed. So
    // 255 passes the first half and 256 fails both; "-0" passes through the second half, where -1
    // fails. 1.0 and 1e2 are floating point and fit neither.
    const bool is_byte = (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
                         (item.is_number_integer() && item.get<std::int64_t>() == 0);
    if (!is_byte) return std::nullopt;
    args.bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return args;
}

// Compares the two readings of one text. When both refuse, the wording isn't compared; that is the
// job of the refusals test.
void expect_read_as_the_rules_read(const std::string& text) {
  auto args = read_args(text);
  auto expected = strict_reading(text);
  ASSERT_EQ(args.ok(), expected.has_value()) << text << (args.ok() ? "" : "\n" + args.error());
  if (!expected) return;
  EXPECT_EQ(args.value().file_name, expected->file_name) << text;
  EXPECT_EQ(args.value().bytes, expected->bytes) << text;
}

// The page's own shape is read in one pass of its own: every text near that shape must read
// exactly as the strict rules read it, accepted or refused alike.
TEST(SaveFileArgs, TextsNearThePagesShapeReadAsTheStrictRulesReadThem) {
  const std::string page = R"({"fileName":"Sales 1-2-2025.xlsx","bytes":[80,75,3,4,0,9,10,99,100,255]})";
  // No expected result is listed, since `strict_reading` decides it. The rows cover leading zeros,
  // ranges, fractions and exponents, misplaced or missing separators, text after the end, escapes,
  // and broken UTF-8: an overlong form (c0 af), a surrogate (ed a0 80), a value above U+10FFFF (f4
  // 90 80 80) and a sequence cut short (e2 82).
  const std::string cases[] = {
      page,
      R"({"fileName":"a","bytes":[]})",
      R"({"fileName":"","bytes":[ ]})",
      " \t\r\n{ \"fileName\" : \"a\" ,\n \"bytes\" : [ 1 , 2 ,3 ] } \n",
      R"({"fileName":"a","bytes":[0,255]})",
      R"({"fileName":"a","bytes":[01]})",
      R"({"fileName":"a","bytes":[00]})",
      R"({"fileName":"a","bytes":[256]})",
      R"({"fileName":"a","bytes":[1000]})",
      R"({"fileName":"a","bytes":[0255]})",
      R"({"fileName":"a","bytes":[-0]})",
      R"({"fileName":"a","bytes":[-1]})",
      R"({"fileName":"a","bytes":[1.0]})",
      R"({"fileName":"a","bytes":[1e2]})",
      R"({"fileName":"a","bytes":[1E0]})",
      R"({"fileName":"a","bytes":[1,]})",
      R"({"fileName":"a","bytes":[,1]})",
      R"({"fileName":"a","bytes":[1 2]})",
      R"({"fileName":"a","bytes":[1]]})",
      R"({"fileName":"a","bytes":[1})",
      R"({"fileName":"a","bytes":[1]},)",
      R"({"fileName":"a","bytes":[1]} x)",
      R"({"fileName":"a","bytes":[1],"bytes":[2]})",
      R"({"fileName":"a","bytes":[1],"other":2})",
      R"({"bytes":[1],"fileName":"a"})",
      R"({"fileName":"a\"b","bytes":[1]})",
      R"({"fileName":"caf\u00e9","bytes":[1]})",
      R"({"fileName":"a\\","bytes":[1]})",
      "{\"fileName\":\"\xd8\xb3\xd8\xb1\xd9\x85\xd8\xa7\xdb\x8c\xdb\x81.xlsx\",\"bytes\":[1]}",
      "{\"fileName\":\"\xf0\x9f\x98\x80\",\"bytes\":[1]}",
      "{\"fileName\":\"\xc0\xaf\",\"bytes\":[1]}",
      "{\"fileName\":\"\xed\xa0\x80\",\"bytes\":[1]}",
      "{\"fileName\":\"\xf4\x90\x80\x80\",\"bytes\":[1]}",
      "{\"fileName\":\"\xe2\x82\",\"bytes\":[1]}",
      "{\"fileName\":\"a\x7f\",\"bytes\":[1]}",
      "{\"fileName\":\"a\tb\",\"bytes\":[1]}",
      std::string(R"({"fileName":"a)") + '\0' + R"(","bytes":[1]})",
      std::string(R"({"fileName":"a","bytes":[1]})") + '\0',
      R"({"fileName":"a","bytes":[1]}{})",
      R"([{"fileName":"a","bytes":[1]}])",
      R"({"fileName":5,"bytes":[1]})",
      R"({"fileName":"a","bytes":"AQI="})",
      R"({"fileName""a","bytes":[1]})",
      R"({"fileNam":"a","bytes":[1]})",
      R"({"fileName":"a","bytes":[1])",
      R"({"fileName":"a")",
      "",
  };
  for (const std::string& text : cases) expect_read_as_the_rules_read(text);

  // And the page's text with one character taken out, put in or changed, in many places.
  const std::string alphabet = std::string("09-.eE\"\\,[]{}: \n\tax\xc3\xa9\x80\xff") + '\0';
  // The fixed seed makes every run try the same texts, so a failure can be repeated. Plain
  // remainders are used because the standard fixes this generator's output but not that of its
  // distributions.
  std::mt19937 random(20261215);
  for (int i = 0; i < 3000; ++i) {
    std::string text = page;
    // May equal the length, so that a character can also be added at the very end. Taking out or
    // changing at that spot does nothing, and the page's text is then read as it is.
    const std::size_t at = random() % (text.size() + 1);
    const char c = alphabet[random() % alphabet.size()];
    switch (random() % 3) {
      case 0:
        if (at < text.size()) text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      default:
        if (at < text.size()) text[at] = c;
        break;
    }
    expect_read_as_the_rules_read(text);
    // An ASSERT inside the helper leaves only the helper, so the loop has to stop itself;
    // otherwise one fault could be reported thousands of times.
    if (HasFatalFailure()) return;
  }
}

TEST(SaveFileThroughTheServeHost, LandsInTheSandboxsDownloadsUnderAFreeName) {
  testing::Sandbox box;
  // Port 0 lets the system pick a free port, so the real address has to be learned from the
  // running program before the first call.
  testing::SpawnedProgram program(testing::test_executable(), {"--serve", "--port", "0"}, box.env());
  auto at = testing::wait_for_serve_address(program);
  ASSERT_TRUE(at) << program.error_output();
  const nlohmann::json args = {{"fileName", "Sales 1/2/2025.xlsx"}, {"bytes", {80, 75, 3, 4, 0, 255}}};
  // The same arguments are sent twice. The slashes become dashes, the first call gets the plain
  // name and the second finds it taken and gets "(2)".
  for (const char* name : {"Sales 1-2-2025.xlsx", "Sales 1-2-2025 (2).xlsx"}) {
    auto answer = testing::call_command(*at, "save_file", args);
    ASSERT_EQ(answer.status, 200);
    // The body is compared as text, so the expected answer goes through the JSON writer too, which
    // escapes the path by the same rules.
    const std::string saved = nlohmann::json{{"ok", (box.downloads() / name).string()}}.dump();
    EXPECT_EQ(answer.body, saved);
    EXPECT_EQ(testing::read_text(box.downloads() / name), std::string("PK\x03\x04\0\xff", 6));
  }
  // 256 is one above the largest byte. The refusal comes back in the body under "err", with the
  // same wording that the argument reader gives in-process.
  auto refused = testing::call_command(*at, "save_file", {{"fileName", "a.xlsx"}, {"bytes", {256}}});
  const std::string refusal =
      nlohmann::json{{"err", "invalid args `bytes` for command `save_file`: invalid value: integer `256`, expected u8"}}
          .dump();
  EXPECT_EQ(refused.body, refusal);
}

}  // namespace
}  // namespace qiv
