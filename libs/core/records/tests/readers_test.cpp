/*
 * Checks the readers that turn JSON into records, from object form, positional array form and raw
 * text. A reader takes a parsed value and returns a RecordResult holding either the record or an
 * error text; read_record_text parses a text first and then calls the reader it is handed.
 * Accepted input is mostly proved by writing the record back and comparing exact text, and
 * rejected input by a fragment of the error passed to fails_with. The tests share only the
 * constant config text and build their other inputs locally, so they can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/records/cloud.h"
#include "libs/core/records/fiscal.h"
#include "libs/core/records/lan.h"
#include "libs/core/records/transfer.h"
#include "libs/core/testing/record_failure.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::fails_with;

// Serves as both input and expected output, so it must stay exactly as the writer prints it:
// compact, with the members in the record's declared order. Reordering members or adding a space
// here breaks the round trips even though the text would still parse.
const char* kConfigText =
    R"({"mainAddress":"192.168.1.10","certSha256":"ab","deviceId":"dev-1","deviceSecret":"secret","storeId":"s1","storeName":"Shifa","mainName":"Front desk","deviceName":"Counter 2","pairedAt":1718000000000})";

TEST(RecordReadersTest, CounterConfigByNameAsArrayAndRoundTrip) {
  // A parsed json object keeps its keys sorted, so the reader sees certSha256 before mainAddress.
  // The equal text afterwards shows that the writer restores the declared order, and that the
  // unknown "future" member is neither an error nor carried into the record.
  json with_extra = json::parse(kConfigText);
  with_extra["future"] = {{"anything", true}};
  RecordResult<CounterConfig> read = read_counter_config(with_extra);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(counter_config_text(read.value()), kConfigText);

  // The array form has no names, so position decides: the nine values stand in the same order as
  // the members of kConfigText.
  json array = json::array({"192.168.1.10", "ab", "dev-1", "secret", "s1", "Shifa", "Front desk",
                            "Counter 2", 1718000000000});
  RecordResult<CounterConfig> from_array = read_counter_config(array);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(counter_config_text(from_array.value()), kConfigText);

  // Goes through the text parser instead of a ready value. The time 1718000000000 does not fit in
  // 32 bits, so this also catches a narrowed paired_at.
  RecordResult<CounterConfig> from_text = read_record_text(kConfigText, &read_counter_config);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(from_text.value().paired_at, 1718000000000);
}

TEST(RecordReadersTest, CounterConfigFailures) {
  json missing = json::parse(kConfigText);
  missing.erase("pairedAt");
  EXPECT_TRUE(fails_with(read_counter_config(missing).error(), "key 'pairedAt' not found"));

  // The digits are right but quoted; the reader does not convert text to a number.
  json wrong = json::parse(kConfigText);
  wrong["pairedAt"] = "1718000000000";
  EXPECT_TRUE(fails_with(read_counter_config(wrong).error(), "type must be integer, but is string"));

  // Parses afresh so that the text pairedAt set above is gone; otherwise either bad member could
  // be the one reported.
  wrong = json::parse(kConfigText);
  wrong["deviceId"] = nullptr;
  EXPECT_TRUE(fails_with(read_counter_config(wrong).error(), "type must be string, but is null"));

  // A bare string is neither of the two accepted shapes, so it fails on its type before a member
  // is looked up.
  EXPECT_TRUE(fails_with(read_counter_config(json("text")).error(),
                         "type must be object or array, but is string"));

  // The repeat has to be made in the text, because a json object holds one value per key.
  // Inserting at index 1 puts the second storeId right after the opening brace, giving
  // {"storeId":"other","mainAddress":... with the real storeId later on.
  std::string repeated = kConfigText;
  repeated.insert(1, R"("storeId":"other",)");
  EXPECT_TRUE(fails_with(read_record_text(repeated, &read_counter_config).error(),
                         "duplicate key 'storeId'"));
  // One character after the closing brace spoils an otherwise good text, while the whitespace
  // around it in the next check does no harm.
  EXPECT_TRUE(fails_with(read_record_text(std::string(kConfigText) + "x", &read_counter_config).error(),
                         "parse error"));
  EXPECT_TRUE(read_record_text("\n " + std::string(kConfigText) + " \n", &read_counter_config).ok());
}

TEST(RecordReadersTest, IntegersMustBeWholeAndInRange) {
  // The book's integers are unsigned: a negative one reads as no book.
  nlohmann::ordered_json state = {{"version", 1}, {"rules", nullptr}, {"appliedVersion", 0}};
  struct Case {
    const char* text;
    bool ok;
  };
  // The accepted values reach up to 2^64-1, 18446744073709551615. One more no longer fits an
  // unsigned 64-bit integer, so the JSON parser stores it as a floating-point number and it is
  // refused like 1.5. The same goes for 1e3: its value is whole, but the exponent makes it a
  // float.
  for (const Case& c : std::vector<Case>{{"9223372036854775807", true},
                                         {"18446744073709551615", true},
                                         {"-1", false},
                                         {"-9223372036854775808", false},
                                         {"18446744073709551616", false},
                                         {"1.5", false},
                                         {"1.7e12", false},
                                         {"1e3", false},
                                         {"true", false}}) {
    for (const char* key : {"version", "appliedVersion"}) {
      // A fresh copy for each key keeps the other number valid, so a refusal can only come from
      // the value under test. The null rules are accepted here, as the rows expected to read show.
      nlohmann::ordered_json probe = state;
      probe[key] = nlohmann::ordered_json::parse(c.text);
      EXPECT_EQ(read_tax_rules_state(probe).ok(), c.ok) << key << " " << c.text;
    }
  }
}

TEST(RecordReadersTest, DeviceCredentialsArrayMustHoldFourTexts) {
  // In object form the extra "role" is ignored, whatever its type; the array form below has no
  // such tolerance.
  RecordResult<DeviceCredentials> read = read_device_credentials(
      json{{"deviceId", "d1"}, {"email", "e"}, {"password", "p"}, {"storeId", "s1"}, {"role", 3}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().password, "p");

  read = read_device_credentials(json::array({"d1", "e", "p", "s1"}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().store_id, "s1");

  // Without names an extra or lacking element cannot be told apart, so three and five elements are
  // both refused; the count must be exactly four.
  EXPECT_FALSE(read_device_credentials(json::array({"d1", "e", "p"})).ok());
  EXPECT_FALSE(read_device_credentials(json::array({"d1", "e", "p", "s1", "x"})).ok());
  EXPECT_TRUE(fails_with(read_device_credentials(json::array({"d1", 7, "p", "s1"})).error(),
                         "type must be string, but is number"));
  EXPECT_TRUE(fails_with(
      read_device_credentials(json{{"deviceId", "d1"}, {"email", "e"}, {"storeId", "s1"}}).error(),
      "key 'password' not found"));
}

TEST(RecordReadersTest, TransferStateOptionalMembers) {
  // These are the five members a transfer must have. The array in the loop gives the same five by
  // position and simply stops there, and both forms must leave the other five members absent,
  // written as null.
  json five = {{"id", "t1"}, {"transferNo", "TR-1"}, {"fromStoreId", "s1"},
               {"toStoreId", "s2"}, {"status", "registered"}};
  for (const json& value : {five, json::array({"t1", "TR-1", "s1", "s2", "registered"})}) {
    RecordResult<TransferState> read = read_transfer_state(value);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(transfer_state_to_value(read.value()).dump(),
              R"({"cancelledAt":null,"claimedAt":null,"fromStoreId":"s1","id":"t1","receiptSummary":null,"receivedAt":null,"registeredAt":null,"status":"registered","toStoreId":"s2","transferNo":"TR-1"})");
  }

  // The receipt summary is kept as the JSON it came as. Its unknownToUs member must survive,
  // unlike an unknown member of the record itself, so the comparison is with the whole input
  // value.
  json summary = five;
  summary["receiptSummary"] = {{"totalCostReceived", 5}, {"unknownToUs", {1, 2}}};
  summary["claimedAt"] = nullptr;
  RecordResult<TransferState> read = read_transfer_state(summary);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read.value().receipt_summary, summary["receiptSummary"]);
  EXPECT_FALSE(read.value().claimed_at.has_value());

  // A JSON null must give an empty optional, not an optional that holds a null value; has_value()
  // tells the two apart.
  summary["receiptSummary"] = nullptr;
  EXPECT_FALSE(read_transfer_state(summary).value().receipt_summary.has_value());

  // The record has ten members, so the eleventh element makes the array too long. At the other
  // end, four elements stop just before status, the fifth required one, which is why the error
  // names index 4.
  json eleven = json::array({"t1", "TR-1", "s1", "s2", "received", 1, 2, 3, 4, nullptr, "extra"});
  EXPECT_FALSE(read_transfer_state(eleven).ok());
  EXPECT_TRUE(fails_with(read_transfer_state(json::array({"t1", "TR-1", "s1", "s2"})).error(),
                         "array index 4 is out of range"));
}

TEST(RecordReadersTest, TransferInboxItemFromTheCloud) {
  // Both claimed and claimedAt are left out: the first then reads as false and the second as
  // absent. The unknown somethingNew is ignored.
  json item = {{"id", "t9"},          {"transferNo", "TR-9"},           {"fromStoreId", "s3"},
               {"fromStoreName", "B"}, {"sentAt", 1718000000000},        {"registeredAt", 1718000001000},
               {"totalCost", 125050},  {"somethingNew", "ignored"}};
  RecordResult<TransferInboxItem> read = read_transfer_inbox_item(item);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read.value().claimed);
  EXPECT_FALSE(read.value().claimed_at.has_value());
  EXPECT_EQ(read.value().registered_at, 1718000001000);

  // A claimed transfer may still have no claim time, so true together with a null claimedAt is
  // valid input.
  json claimed = item;
  claimed["claimed"] = true;
  claimed["claimedAt"] = nullptr;
  EXPECT_TRUE(read_transfer_inbox_item(claimed).value().claimed);
  EXPECT_FALSE(read_transfer_inbox_item(claimed).value().claimed_at.has_value());

  // Position again replaces names, with claimed and claimedAt as the last two of nine.
  json array = json::array({"t9", "TR-9", "s3", "B", 1718000000000, 1718000001000, 125050, true, 1718000002000});
  ASSERT_TRUE(read_transfer_inbox_item(array).ok());
  EXPECT_EQ(read_transfer_inbox_item(array).value().claimed_at, 1718000002000);

  // One way to spoil the good item above. The label in `what` is more than a failure message: the
  // loop compares it to decide whether the key is removed or overwritten.
  struct Bad {
    const char* what;
    const char* key;
    json value;
    const char* message;
  };
  // Leaving claimed out is allowed, but a null there is not, unlike claimedAt. The value 1.7e12 is
  // a whole number written with an exponent, and it is refused as a non-integer.
  for (const Bad& bad : std::vector<Bad>{
           {"no registeredAt", "registeredAt", json(), "key 'registeredAt' not found"},
           {"exponent sentAt", "sentAt", json::parse("1.7e12"), "type must be integer"},
           {"digits totalCost", "totalCost", json("125050"), "type must be integer, but is string"},
           {"null claimed", "claimed", json(nullptr), "type must be boolean, but is null"}}) {
    json broken = item;
    // Only the row with this exact label erases its key. If the label were reworded, the row would
    // store its null value instead, and the expected "not found" message would no longer fit.
    if (std::string(bad.what) == "no registeredAt") {
      broken.erase(bad.key);
    } else {
      broken[bad.key] = bad.value;
    }
    RecordResult<TransferInboxItem> r = read_transfer_inbox_item(broken);
    ASSERT_FALSE(r.ok()) << bad.what;
    EXPECT_TRUE(fails_with(r.error(), bad.message)) << bad.what;
  }
}

TEST(RecordReadersTest, BranchReadsStoreIdUnderBothNames) {
  // Either spelling of the store id is read, as is the positional pair, but the writer prints
  // storeId alone. The region member is dropped.
  for (const json& value : {json{{"storeId", "s1"}, {"name", "Gulberg"}},
                            json{{"store_id", "s1"}, {"name", "Gulberg"}, {"region", "Lahore"}},
                            json::array({"s1", "Gulberg"})}) {
    RecordResult<Branch> read = read_branch(value);
    ASSERT_TRUE(read.ok()) << value.dump() << ": " << read.error();
    EXPECT_EQ(branch_text(read.value()), R"({"storeId":"s1","name":"Gulberg"})");
  }
  // With both spellings present and different there is no telling which id is meant, so the read
  // fails rather than choosing one.
  EXPECT_FALSE(read_branch(json{{"storeId", "s1"}, {"store_id", "s2"}, {"name", "G"}}).ok());
  EXPECT_FALSE(read_branch(json{{"store_id", 1}, {"name", "G"}}).ok());

  // The list goes in as branches_text prints it, storeId first, and comes out of branches_to_value
  // with sorted keys, name first. The order of the branches themselves is kept.
  RecordResult<std::vector<Branch>> list =
      read_branch_list_text(branches_text({{"s1", "Main"}, {"s2", "Gulberg"}}));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(branches_to_value(list.value()).dump(),
            R"([{"name":"Main","storeId":"s1"},{"name":"Gulberg","storeId":"s2"}])");
  EXPECT_TRUE(read_branch_list_text("[]").value().empty());
  // The three refusals are a repeated key inside an element, a lone object where a list is due,
  // and a list whose second element lacks its id. In the last case the good first element does not
  // save the list.
  EXPECT_FALSE(read_branch_list_text(R"([{"storeId":"s1","name":"A","name":"B"}])").ok());
  EXPECT_FALSE(read_branch_list_text(R"({"storeId":"s1","name":"A"})").ok());
  EXPECT_FALSE(read_branch_list_text(R"([{"storeId":"s1","name":"A"},{"name":"B"}])").ok());
}

TEST(RecordReadersTest, RecordTextsKeepTheLimitsOfTextsFromOutside) {
  // Builds nested empty arrays: arrays(3) is [[[]]], three levels deep.
  auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_record_text(arrays(127)).ok());
  // The surrounding object counts as a level too: 1 + 126 = 127 is still accepted, while 1 + 127 =
  // 128 in the loop below is not.
  EXPECT_TRUE(parse_record_text("{\"a\":" + arrays(126) + "}").ok());
  for (const std::string& text : {arrays(128), "{\"a\":" + arrays(127) + "}", arrays(70'000)}) {
    auto r = parse_record_text(text);
    // Prints the length instead of the text, since the deepest case is 140,000 brackets long.
    ASSERT_FALSE(r.ok()) << text.size();
    EXPECT_TRUE(fails_with(r.error(), "nest deeper than 127 levels"));
  }
  // The explicit length 5 is needed: without it the string would end at the NUL and hold just {},
  // which is a valid text.
  auto nul = parse_record_text(std::string("{}\0{}", 5));
  ASSERT_FALSE(nul.ok());
  EXPECT_TRUE(fails_with(nul.error(), "a NUL byte in the text"));
}

TEST(RecordReadersTest, PulledRowFromObjectOrPair) {
  // The payload must be present but may be null, and it is then kept as a JSON null. Leaving the
  // key out, tested further down, is an error.
  RecordResult<PulledRow> obj = read_pulled_row(json{{"id", "r1"}, {"payload", nullptr}, {"x", 1}});
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_TRUE(obj.value().payload.is_null());

  RecordResult<PulledRow> pair = read_pulled_row(json::array({"r1", {{"id", "p1"}}}));
  ASSERT_TRUE(pair.ok()) << pair.error();
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(pair.value().payload, (json{{"id", "p1"}}));

  EXPECT_TRUE(fails_with(read_pulled_row(json{{"id", "r1"}}).error(), "key 'payload' not found"));
  EXPECT_FALSE(read_pulled_row(json::array({"r1"})).ok());
  // The positional form is a strict pair, so a third element is refused although an extra member
  // in the object form is ignored.
  EXPECT_FALSE(read_pulled_row(json::array({"r1", nullptr, 3})).ok());
  EXPECT_FALSE(read_pulled_row(json{{"id", 1}, {"payload", 2}}).ok());
}

TEST(RecordReadersTest, StoredFiscalAndTaxRecordsRoundTrip) {
  // Starts from the writer's text, reads it and writes it again, so reader and writer must agree
  // on names, types and order without a text spelled out here.
  std::string status_text = record_text(fiscal_status_json({"live", false, true, 7, std::string("SRN-1")}));
  RecordResult<FiscalCloudStatus> status = read_record_text(status_text, &read_fiscal_status);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(record_text(fiscal_status_json(status.value())), status_text);

  json no_srn = {{"stage", "sandbox"}, {"sandbox", true}, {"needsKelvo", false}, {"rulebookVersion", 1}};
  EXPECT_FALSE(read_fiscal_status(no_srn).value().software_registration_no.has_value());
  // A stage this version does not know, or none at all, is the relay's text and is kept.
  for (const char* stage : {"Live", "", "suspended"}) {
    no_srn["stage"] = stage;
    RecordResult<FiscalCloudStatus> kept = read_fiscal_status(no_srn);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept.value().stage, stage);
  }
  // A member left out takes its default; a member there must have its type (null is none of
  // them, but stands for an absent registration number); other members are ignored.
  for (const char* text : {"{}", R"({"extra":1})", R"({"softwareRegistrationNo":null})"}) {
    // Compares with the text of a default-made record, so the expected defaults follow the type
    // and need no change here when one of them does.
    RecordResult<FiscalCloudStatus> defaults = read_record_text(text, &read_fiscal_status);
    ASSERT_TRUE(defaults.ok()) << text << ": " << defaults.error();
    EXPECT_EQ(record_text(fiscal_status_json(defaults.value())), record_text(fiscal_status_json({}))) << text;
  }
  for (const char* text : {R"({"stage":5})", R"({"stage":null})", R"({"sandbox":null})", R"({"needsKelvo":0})",
                           R"({"rulebookVersion":1.5})", R"({"rulebookVersion":"1"})",
                           R"({"softwareRegistrationNo":7})", R"({"stage":"a","stage":"b"})", "not json", "5"}) {
    EXPECT_FALSE(read_record_text(text, &read_fiscal_status).ok()) << text;
  }

  std::string token_text = fiscal_token_owned_text({"tok", true});
  RecordResult<FiscalTokenOwned> token = read_record_text(token_text, &read_fiscal_token_owned);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(fiscal_token_owned_text(token.value()), token_text);

  // The maker's member order inside `rules` survives a read and a write; the state's own
  // members may come in any order, with unknown ones among them.
  std::string rules_text = R"({"version":5,"rules":{"gst":18,"exempt":["insulin"]},"appliedVersion":4})";
  // Here gst stands before exempt. A sorting json object would swap them, so the rules must pass
  // through something that keeps their order.
  RecordResult<TaxRulesState> rules = read_tax_rules_state_text(rules_text);
  ASSERT_TRUE(rules.ok()) << rules.error();
  EXPECT_EQ(tax_rules_state_text(rules.value()), rules_text);
  rules = read_tax_rules_state_text(R"({"appliedVersion":4,"extra":1,"rules":{"gst":18,"exempt":["insulin"]},"version":5})");
  ASSERT_TRUE(rules.ok()) << rules.error();
  EXPECT_EQ(tax_rules_state_text(rules.value()), rules_text);
  // A missing rules key is an error, whereas a null under that key is accepted in the integer test
  // above.
  EXPECT_TRUE(fails_with(read_tax_rules_state(nlohmann::ordered_json{{"version", 5}, {"appliedVersion", 4}}).error(),
                         "key 'rules' not found"));
  // This record has no positional form, so even an array with its three values in order is
  // refused. The next text lacks its final closing brace and must fail as a whole.
  EXPECT_FALSE(read_tax_rules_state_text(R"([5,{},4])").ok());
  EXPECT_FALSE(read_tax_rules_state_text(R"({"version":5,"rules":{},"appliedVersion":4)").ok());
}

}  // namespace
}  // namespace qiv
