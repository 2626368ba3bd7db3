/*
 * Checks a quick reader of journal lines against the full one: the quick reader may decline a
 * text, but whatever it takes it must read exactly as the full reader would. Both tests pass their
 * texts to one helper, which compares the two results whenever the quick reader gives one. The
 * first test uses a table that also says whether each text is taken. The second damages one good
 * line at random, from a fixed seed so that a failure can be repeated.
 */
#include "libs/core/fiscal/journal_plain_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "libs/core/fiscal/journal.h"

namespace qiv {
namespace {

using namespace std::string_literals;

// Also carries keys that do not end up in a JournalLine, such as answeredAt and docId; the reader
// has to step over them.
const std::string kWritten =
    R"({"answeredAt":1700000000123,"docId":"s1","docType":"sale","fiscalInvoiceNo":"FBR-77","qrPayload":"QR-77",)"
    R"("status":"accepted","submissionId":"sale:s1","testMode":0})";

// Whatever the quick reader takes, the full reader reads the same.
void expect_same_as_full(const std::string& text) {
  // The check runs one way only. A declined text passes at once, so a test must check separately
  // that enough texts are taken.
  const std::optional<JournalLine> plain = read_plain_journal_line(text);
  if (!plain) return;
  auto full = parse_journal_line_fully(text);
  ASSERT_TRUE(full.ok()) << text << ": the full reader refuses it: " << full.error();
  EXPECT_EQ(*plain, full.value()) << text;
}

TEST(FiscalJournalPlainLine, TakesOnlyWhatItIsSureOfAndReadsItAsTheFullReaderDoes) {
  // Whole numbers are taken up to 18 digits; the row with 19 is declined although it would still
  // fit in 64 bits. The row with a zero byte needs the s suffix, since a plain literal would end
  // at that byte.
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {kWritten, true},
      {R"( { "submissionId" : "sale:s1" , "status" : "rejected" , "fiscalInvoiceNo" : null } )", true},
      {R"({"submissionId":"a","status":"accepted","testMode":-0,"other":true,"more":false,"n":null})", true},
      {R"({"submissionId":"a","status":"accepted","testMode":123456789012345678})", true},
      {"{\"submissionId\":\"a\",\t\"status\":\"accepted\"\r\n}", true},
      // Left to the full reader, whichever way it decides.
      {R"({"submissionId":"a\"b","status":"accepted"})", false},
      {R"({"submissionId":"caf\u00e9","status":"accepted"})", false},
      {"{\"submissionId\":\"caf\xc3\xa9\",\"status\":\"accepted\"}", false},
      {"{\"submissionId\":\"a\x7f\",\"status\":\"accepted\"}", false},
      {"{\"submissionId\":\"a\xff\",\"status\":\"accepted\"}", false},
      {"{\"submissionId\":\"a\0\",\"status\":\"accepted\"}"s, false},
      {R"({"submissionId":"a","status":"accepted","testMode":1234567890123456789})", false},
      {R"({"submissionId":"a","status":"accepted","testMode":1.0})", false},
      {R"({"submissionId":"a","status":"accepted","testMode":1e2})", false},
      {R"({"submissionId":"a","status":"accepted","testMode":01})", false},
      {R"({"submissionId":"a","status":"accepted","testMode":true})", false},
      {R"({"submissionId":"a","status":"accepted","qrPayload":7})", false},
      {R"({"submissionId":"a","status":"accepted","x":{"y":1}})", false},
      {R"({"submissionId":"a","status":"accepted","x":[]})", false},
      {R"({"submissionId":"a","status":"accepted","status":"rejected"})", false},
      {R"({"submissionId":"a","status":"accepted"} x)", false},
      {R"({"submissionId":"a","status":"accepted",})", false},
      {R"({"submissionId":"a","status":"accepted")", false},
      {R"({"submissionId":"a"})", false},
      {R"({"submissionId":1,"status":"accepted"})", false},
      {R"({"submissionId":"a","status":nul})", false},
      {R"({})", false},
      {R"([{"submissionId":"a","status":"accepted"}])", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_plain_journal_line(c.text).has_value(), c.taken);
    expect_same_as_full(c.text);
  }
  EXPECT_EQ(read_plain_journal_line(kWritten),
            (JournalLine{"sale:s1", "accepted", std::string("FBR-77"), std::string("QR-77"), std::int64_t{0}}));
}

// Lines damaged at random, as a torn or hand-edited journal might hold them: the quick reader
// never takes one that the full reader would refuse or read otherwise.
TEST(FiscalJournalPlainLine, NeverDisagreesWithTheFullReaderOnDamagedLines) {
  // Mostly JSON punctuation, digits and the letters of true, false and null, so that many edits
  // hit the syntax, plus a control byte and the two bytes of one UTF-8 letter, which can land
  // apart.
  const std::string alphabet = "{}[]:,\"\\ \t-0123456789.eEnultrfasx\x7f\xc3\xa9";
  // The standard fixes this generator's output for a given seed, so the same 20,000 texts are
  // tried on every platform.
  std::mt19937 random(7);
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = kWritten;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The extra position lets an insert append at the end; the other two edits do nothing there.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(at, 1, c); break;
        case 1: if (at < text.size()) text[at] = c; break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    if (read_plain_journal_line(text)) ++taken;
    expect_same_as_full(text);
    // Stops at the first bad text, which would otherwise be followed by many similar reports.
    if (HasFailure()) break;
  }
  EXPECT_GT(taken, 1000) << "the damage left hardly any line plain: the check compared little";
}

}  // namespace
}  // namespace qiv
