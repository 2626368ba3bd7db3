// The readers of the records that come back from the hosted backend, fed the way the client
// feeds them: the answer text read leniently (a key written twice keeps its last value), then
// the parsed value handed to a decoder, an object reader or an array reader.
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/records/cloud.h"
#include "libs/core/records/transfer.h"
#include "libs/core/testing/record_failure.h"
#include "libs/platform/json_text.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::fails_with;

// What a reader read, as JSON, so that a case can name it in one line. Absent optional members
// are left out; everything present is shown as it was kept.
json as_read(const DeviceCredentials& c) { return json::parse(serialize_device_credentials(c)); }

// The payload goes in as it was kept, so a null payload shows as null and stays visible in the
// outcome.
json as_read(const PulledRow& row) { return {{"id", row.id}, {"payload", row.payload}}; }

// Starts from the record's own JSON form and drops the null members, so a case lists only what was
// present. A receiptSummary of false stays, because only null is removed.
json as_read(const TransferState& state) {
  json j = transfer_state_to_value(state);
  // erase returns the iterator after the removed member, so only the kept branch steps forward.
  // Stepping after an erase as well would skip a member or run past the end.
  for (auto it = j.begin(); it != j.end();) it = it->is_null() ? j.erase(it) : std::next(it);
  return j;
}

// claimed is shown even when the answer left it out, which lets the cases check its default.
// claimedAt appears only when it has a value.
json as_read(const TransferInboxItem& item) {
  json j = {{"id", item.id},
            {"transferNo", item.transfer_no},
            {"fromStoreId", item.from_store_id},
            {"fromStoreName", item.from_store_name},
            {"sentAt", item.sent_at},
            {"registeredAt", item.registered_at},
            {"totalCost", item.total_cost},
            {"claimed", item.claimed}};
  if (item.claimed_at) j["claimedAt"] = *item.claimed_at;
  return j;
}

// The answer is flat, with payload beside the state's members, but the record holds them apart.
// The outcome therefore nests the state under its own key.
json as_read(const ClaimedTransfer& claimed) {
  return {{"state", as_read(claimed.state)}, {"payload", claimed.payload}};
}

json as_read(const Branch& branch) { return {{"storeId", branch.store_id}, {"name", branch.name}}; }

using Reader = RecordResult<json> (*)(const json&);

// The reader is a template argument, not a captured value, so every instantiation is a plain
// function that fits the Reader pointer. T picks the as_read overload that shows the record.
template <class T, RecordResult<T> (*Read)(const json&)>
RecordResult<json> one(const json& value) {
  RecordResult<T> read = Read(value);
  // The failure is passed on as it is, so a case can match the reader's own message.
  if (!read.ok()) return err(std::move(read).error());
  return as_read(read.value());
}

// The list counterpart of one: read_record_list applies Read to the elements and yields either the
// whole vector or one failure. The items are shown in the vector's order, so a case also checks
// that the order was kept.
template <class T, RecordResult<T> (*Read)(const json&)>
RecordResult<json> list_of(const json& value) {
  RecordResult<std::vector<T>> list = read_record_list(value, Read);
  if (!list.ok()) return err(std::move(list).error());
  json j = json::array();
  for (const T& item : list.value()) j.push_back(as_read(item));
  return j;
}

// No valid JSON text starts with these characters, so an expected record cannot be mistaken for an
// expected failure.
const std::string kFails = "fails: ";

// One row of a table test. The answer is raw text rather than a JSON value, so that repeated keys
// and number spellings reach the parser as written.
struct Case {
  const char* what;
  Reader read;
  std::string answer;   // the answer's text
  std::string outcome;  // the record as read, or kFails and a part of the failure's message
};

// Runs every row even after a mismatch: the failures are non-fatal and followed by continue. The
// trace names the row, because all rows report from the same lines.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.answer);
    // This is the lenient reading, where a repeated key keeps its last value. No value here means
    // the row's own text is malformed, and the reader under test is not called.
    std::optional<json> answer = json_text_to_value(c.answer);
    if (!answer) {
      ADD_FAILURE() << "the answer is no JSON";
      continue;
    }
    RecordResult<json> read = c.read(*answer);
    // rfind with position 0 can match only at the start, so this asks whether the outcome begins
    // with kFails.
    if (c.outcome.rfind(kFails, 0) == 0) {
      if (read.ok()) {
        ADD_FAILURE() << "read as " << read.value().dump();
        continue;
      }
      // Cuts off the 7 characters of kFails, so "fails: key 'id' not found" is compared as "key
      // 'id' not found".
      EXPECT_TRUE(fails_with(read.error(), c.outcome.substr(kFails.size())));
    } else {
      if (!read.ok()) {
        ADD_FAILURE() << read.error();
        continue;
      }
      // Compares the dumped texts because the JSON library treats 1 and 1.0 as equal values, while
      // their dumps differ. Both sides sort their keys, so the key order in a case does not
      // matter.
      EXPECT_EQ(read.value().dump(), json::parse(c.outcome).dump());
    }
  }
}

TEST(CloudRecordReadersTest, DeviceCredentials) {
  // One reader serves both forms here: it accepts an object or an array of four.
  const Reader read = &one<DeviceCredentials, &read_device_credentials>;
  const std::string login = R"({"deviceId":"d1","email":"e@x","password":"p","storeId":"s1"})";
  // Array positions count from 0, so three elements fail at index 3, the missing storeId. A fifth
  // element is refused, whereas unknown keys in an object are ignored.
  expect_cases({
      {"object, keys in another order, unknown keys", read,
       R"({"storeId":"s1","role":{"x":[1,null]},"password":"p","email":"e@x","deviceId":"d1","n":1e5})",
       login},
      {"array of four", read, R"(["d1","e@x","p","s1"])", login},
      {"repeated key in an answer: the last counts", read,
       R"({"deviceId":"d1","email":"old","email":"e@x","password":"p","storeId":"s1"})", login},
      {"missing", read, R"({"deviceId":"d1","email":"e@x","storeId":"s1"})",
       kFails + "key 'password' not found"},
      {"null", read, R"({"deviceId":"d1","email":"e@x","password":null,"storeId":"s1"})",
       kFails + "type must be string, but is null"},
      {"three", read, R"(["d1","e@x","p"])", kFails + "array index 3 is out of range"},
      {"five", read, R"(["d1","e@x","p","s1","x"])", kFails + "at most 4 elements"},
      {"an element not a string", read, R"(["d1",7,"p","s1"])",
       kFails + "type must be string, but is number"},
  });
  // cloud.json's sealed text is read strictly: a key given twice is refused, not guessed at.
  EXPECT_TRUE(fails_with(
      read_record_text(R"({"deviceId":"d1","email":"a","email":"b","password":"p","storeId":"s1"})",
                       &read_device_credentials)
          .error(),
      "duplicate key 'email'"));
}

TEST(CloudRecordReadersTest, PulledRow) {
  // any chooses the form by the value's shape; the other two accept one form only. The last two
  // cases give each of those the wrong form.
  const Reader any = &one<PulledRow, &read_pulled_row>;
  const Reader object = &one<PulledRow, &read_pulled_row_object>;
  const Reader array = &one<PulledRow, &read_pulled_row_array>;
  // A payload may be any JSON value, null included, but it has to be there: a null payload is
  // read, while a missing key or a one-element array fails. The number -9223372036854775808 is the
  // lowest signed 64-bit value and must come through unchanged.
  expect_cases({
      {"object", object, R"({"payload":{"id":"p1","qty":3},"id":"r1","next":[{"a":null}]})",
       R"({"id":"r1","payload":{"id":"p1","qty":3}})"},
      {"array reads like the object", array, R"(["r1",{"id":"p1","qty":3}])",
       R"({"id":"r1","payload":{"id":"p1","qty":3}})"},
      {"decoder takes the object", any, R"({"id":"r1","payload":null})", R"({"id":"r1","payload":null})"},
      {"decoder takes the array", any, R"(["r1",null])", R"({"id":"r1","payload":null})"},
      {"payload kept as sent", any, R"(["r1",[1.5,"x",false,-9223372036854775808]])",
       R"({"id":"r1","payload":[1.5,"x",false,-9223372036854775808]})"},
      {"repeated key in an answer: the last counts", object, R"({"id":"r0","payload":1,"id":"r1"})",
       R"({"id":"r1","payload":1})"},
      {"no payload", any, R"({"id":"r1"})", kFails + "key 'payload' not found"},
      {"no id", object, R"({"payload":{}})", kFails + "key 'id' not found"},
      {"id null", any, R"({"id":null,"payload":1})", kFails + "type must be string, but is null"},
      {"id a number", any, R"([1,{}])", kFails + "type must be string, but is number"},
      {"too short", array, R"(["r1"])", kFails + "array index 1 is out of range"},
      {"too long", any, R"(["r1",{},3])", kFails + "at most 2 elements"},
      {"array to the object reader", object, R"(["r1",{}])", kFails + "type must be object, but is array"},
      {"object to the array reader", array, R"({"id":"r1","payload":{}})",
       kFails + "type must be array, but is object"},
  });
}

// Written without braces so that a case can append members before closing the object. Appending a
// second "status" also makes the repeated-key case.
const std::string kFive = R"("id":"t1","transferNo":"N1","fromStoreId":"s1","toStoreId":"s2","status":"sent")";
// The same members closed into an object, used both as an answer and as the expected outcome.
const std::string kFiveRead = "{" + kFive + "}";

TEST(CloudRecordReadersTest, TransferState) {
  const Reader any = &one<TransferState, &read_transfer_state>;
  const Reader object = &one<TransferState, &read_transfer_state_object>;
  const Reader array = &one<TransferState, &read_transfer_state_array>;
  // All ten members, also without braces. The negative cancelledAt shows that a time is not
  // limited to positive values, and the summary carries a nested key that must survive.
  const std::string ten =
      R"("id":"t1","transferNo":"N1","fromStoreId":"s1","toStoreId":"s2","status":"received",)"
      R"("registeredAt":1,"claimedAt":2,"receivedAt":3,"cancelledAt":-4,)"
      R"("receiptSummary":{"totalCostReceived":5,"totalCostLost":0,"later":{"x":[2.5,null]}})";
  // An array may have 5 to 10 elements: four fail at index 4 and eleven exceed the limit. For the
  // optional members null means absent, yet a summary of false is a value and is kept. The time
  // 1.7e12 is whole in value, but its exponent makes it a floating-point number, so it is refused.
  // 9223372036854775808 is one above the signed 64-bit maximum.
  expect_cases({
      {"the five required only", object, "{" + kFive + "}", kFiveRead},
      {"five elements read the same", array, R"(["t1","N1","s1","s2","sent"])", kFiveRead},
      {"all ten, summary kept with keys unknown to us", object, "{" + ten + R"(,"shipment":[1,{}]})",
       "{" + ten + "}"},
      {"all ten as an array", any,
       R"(["t1","N1","s1","s2","received",1,2,3,-4,{"totalCostReceived":5,"totalCostLost":0,"later":{"x":[2.5,null]}}])",
       "{" + ten + "}"},
      {"nulls are absent", any,
       "{" + kFive + R"(,"registeredAt":null,"claimedAt":null,"receivedAt":null,"cancelledAt":null,"receiptSummary":null})",
       kFiveRead},
      {"a summary that is no object is kept", any, R"(["t1","N1","s1","s2","sent",null,null,null,null,false])",
       "{" + kFive + R"(,"receiptSummary":false})"},
      {"repeated key in an answer: the last counts", any, "{" + kFive + R"(,"status":"received"})",
       R"({"id":"t1","transferNo":"N1","fromStoreId":"s1","toStoreId":"s2","status":"received"})"},
      {"no status", any, R"({"id":"t1","transferNo":"N1","fromStoreId":"s1","toStoreId":"s2"})",
       kFails + "key 'status' not found"},
      {"a required text null", any, R"(["t1",null,"s1","s2","sent"])", kFails + "type must be string, but is null"},
      {"a time with an exponent", any, "{" + kFive + R"(,"receivedAt":1.7e12})", kFails + "type must be integer"},
      {"a time as digits", any, "{" + kFive + R"(,"registeredAt":"1718000000000"})",
       kFails + "type must be integer, but is string"},
      {"a time above the signed range", any, "{" + kFive + R"(,"claimedAt":9223372036854775808})",
       kFails + "number out of range"},
      {"four elements", any, R"(["t1","N1","s1","s2"])", kFails + "array index 4 is out of range"},
      {"eleven elements", array, R"(["t1","N1","s1","s2","sent",null,null,null,null,null,"x"])",
       kFails + "at most 10 elements"},
      {"array to the object reader", object, R"(["t1","N1","s1","s2","sent"])",
       kFails + "type must be object, but is array"},
      {"object to the array reader", array, "{" + kFive + "}", kFails + "type must be array, but is object"},
  });
}

// The seven required members without braces, so cases can append claimed, claimedAt or unknown
// keys.
const std::string kSeven =
    R"("id":"t9","transferNo":"N9","fromStoreId":"s3","fromStoreName":"Gulberg","sentAt":100,"registeredAt":200,"totalCost":125050)";

TEST(CloudRecordReadersTest, TransferInboxItem) {
  const Reader any = &one<TransferInboxItem, &read_transfer_inbox_item>;
  const Reader object = &one<TransferInboxItem, &read_transfer_inbox_item_object>;
  const Reader array = &one<TransferInboxItem, &read_transfer_inbox_item_array>;
  // A missing claimed reads as false, so this is the expected outcome whenever an answer stops
  // after totalCost.
  const std::string unclaimed = "{" + kSeven + R"(,"claimed":false})";
  // An array may have 7 to 9 elements. Leaving claimed out is allowed but a null claimed fails,
  // while a null claimedAt simply counts as absent. The two times are required separately, and
  // neither is filled from the other.
  expect_cases({
      {"the seven required only", object, "{" + kSeven + "}", unclaimed},
      {"seven elements read the same", array, R"(["t9","N9","s3","Gulberg",100,200,125050])", unclaimed},
      {"eight elements", any, R"(["t9","N9","s3","Gulberg",100,200,125050,true])",
       "{" + kSeven + R"(,"claimed":true})"},
      {"nine elements", any, R"(["t9","N9","s3","Gulberg",100,200,125050,true,300])",
       "{" + kSeven + R"(,"claimed":true,"claimedAt":300})"},
      {"claimedAt null is absent", any, "{" + kSeven + R"(,"claimed":true,"claimedAt":null,"note":{}})",
       "{" + kSeven + R"(,"claimed":true})"},
      {"sentAt does not stand in for registeredAt", any,
       R"({"id":"t9","transferNo":"N9","fromStoreId":"s3","fromStoreName":"Gulberg","sentAt":100,"totalCost":1})",
       kFails + "key 'registeredAt' not found"},
      {"registeredAt does not stand in for sentAt", any,
       R"({"id":"t9","transferNo":"N9","fromStoreId":"s3","fromStoreName":"Gulberg","registeredAt":200,"totalCost":1})",
       kFails + "key 'sentAt' not found"},
      {"no other spelling of registeredAt", object,
       R"({"id":"t9","transferNo":"N9","fromStoreId":"s3","fromStoreName":"Gulberg","sentAt":100,"registered_at":200,"totalCost":1})",
       kFails + "key 'registeredAt' not found"},
      {"sentAt with an exponent", any,
       R"(["t9","N9","s3","Gulberg",1.7e12,200,125050])", kFails + "type must be integer, but is number"},
      {"totalCost as digits", any,
       R"({"id":"t9","transferNo":"N9","fromStoreId":"s3","fromStoreName":"Gulberg","sentAt":100,"registeredAt":200,"totalCost":"125050"})",
       kFails + "type must be integer, but is string"},
      {"claimed null", any, "{" + kSeven + R"(,"claimed":null})", kFails + "type must be boolean, but is null"},
      {"claimed null in an array", array, R"(["t9","N9","s3","Gulberg",100,200,125050,null,300])",
       kFails + "type must be boolean, but is null"},
      {"six elements", any, R"(["t9","N9","s3","Gulberg",100,200])", kFails + "array index 6 is out of range"},
      {"ten elements", any, R"(["t9","N9","s3","Gulberg",100,200,125050,false,null,0])",
       kFails + "at most 9 elements"},
      {"array to the object reader", object, R"(["t9","N9","s3","Gulberg",100,200,125050])",
       kFails + "type must be object, but is array"},
      {"object to the array reader", array, "{" + kSeven + "}", kFails + "type must be array, but is object"},
  });
}

TEST(CloudRecordReadersTest, ClaimedTransfer) {
  // This record is read from an object only; even an array of eleven, with the payload placed
  // after the state's ten members, is refused as the wrong type.
  const Reader read = &one<ClaimedTransfer, &read_claimed_transfer_object>;
  // State and payload come out of the same object, so the state's rules still apply: a missing
  // toStoreId or a time with an exponent fails the whole record. A null receiptSummary disappears
  // from the state, but a null payload is kept.
  expect_cases({
      {"state and payload", read, "{" + kFive + R"(,"payload":{"lines":[{"qty":2}],"totalCost":9}})",
       R"({"state":)" + kFiveRead + R"(,"payload":{"lines":[{"qty":2}],"totalCost":9}})"},
      {"a null payload is kept", read, "{" + kFive + R"(,"payload":null})",
       R"({"state":)" + kFiveRead + R"(,"payload":null})"},
      {"the state's optional keys and unknown ones", read,
       "{" + kFive + R"(,"claimedAt":7,"receiptSummary":null,"payload":"p","by":{"x":1}})",
       R"({"state":{)" + kFive + R"(,"claimedAt":7},"payload":"p"})"},
      {"no payload", read, "{" + kFive + "}", kFails + "key 'payload' not found"},
      {"the state incomplete", read, R"({"id":"t1","transferNo":"N1","fromStoreId":"s1","status":"sent","payload":{}})",
       kFails + "key 'toStoreId' not found"},
      {"the state by its own rules", read, "{" + kFive + R"(,"claimedAt":1.7e12,"payload":{}})",
       kFails + "type must be integer"},
      {"as an array", read, R"(["t1","N1","s1","s2","sent",null,null,null,null,null,{}])",
       kFails + "type must be object, but is array"},
  });
}

TEST(CloudRecordReadersTest, Branch) {
  const Reader any = &one<Branch, &read_branch>;
  const Reader object = &one<Branch, &read_branch_object>;
  const Reader array = &one<Branch, &read_branch_array>;
  // Serves as the expected outcome and, in the last case, as the object handed to the array
  // reader.
  const std::string gulberg = R"({"storeId":"s1","name":"Gulberg"})";
  // storeId and store_id are different keys to the parser, so both survive the lenient reading and
  // the reader sees them together. It refuses the pair even when the values agree or one is null,
  // unlike one key written twice, where the last value wins. Only these two spellings count:
  // "StoreId" is treated as unknown, so storeId is reported missing.
  expect_cases({
      {"object", object, R"({"name":"Gulberg","storeId":"s1"})", gulberg},
      {"store_id for storeId, unknown keys", any, R"({"store_id":"s1","name":"Gulberg","region":[null]})", gulberg},
      {"two elements read the same", array, R"(["s1","Gulberg"])", gulberg},
      {"both spellings", any, R"({"storeId":"s1","store_id":"s1","name":"Gulberg"})",
       kFails + "duplicate field `storeId`"},
      {"both spellings, one null", object, R"({"storeId":null,"store_id":"s1","name":"Gulberg"})",
       kFails + "duplicate field `storeId`"},
      {"store_id not a string", any, R"({"store_id":1,"name":"Gulberg"})",
       kFails + "type must be string, but is number"},
      {"letter case counts", any, R"({"StoreId":"s1","name":"Gulberg"})", kFails + "key 'storeId' not found"},
      {"no name", any, R"({"storeId":"s1"})", kFails + "key 'name' not found"},
      {"one element", any, R"(["s1"])", kFails + "array index 1 is out of range"},
      {"three elements", any, R"(["s1","Gulberg","x"])", kFails + "at most 2 elements"},
      {"array to the object reader", object, R"(["s1","Gulberg"])", kFails + "type must be object, but is array"},
      {"object to the array reader", array, gulberg, kFails + "type must be array, but is object"},
  });
}

// The answers that carry lists: read element by element in the cloud's order, each element in
// either form; one bad element, or an answer that is no array, fails the whole answer.
TEST(CloudRecordReadersTest, Lists) {
  // These lists use the readers that accept either form, which is what allows objects and arrays
  // to be mixed within one list.
  const Reader states = &list_of<TransferState, &read_transfer_state>;
  const Reader inbox = &list_of<TransferInboxItem, &read_transfer_inbox_item>;
  const Reader branches = &list_of<Branch, &read_branch>;
  const Reader rows = &list_of<PulledRow, &read_pulled_row>;
  // An empty list is a valid answer, but null, an object and the string "[]" are not lists. In the
  // failing page r1 and r3 are good, yet r2 has no payload, so nothing is returned but r2's own
  // message. The second outbox entry has four elements and fails at index 4.
  expect_cases({
      {"empty outbox", states, "[]", "[]"},
      {"empty inbox", inbox, " [ ] ", "[]"},
      {"empty branch list", branches, "[]", "[]"},
      {"empty page", rows, "[]", "[]"},
      {"forms mixed, order kept", branches, R"([["s2","B"],{"store_id":"s1","name":"A"},{"storeId":"s0","name":"C"}])",
       R"([{"storeId":"s2","name":"B"},{"storeId":"s1","name":"A"},{"storeId":"s0","name":"C"}])"},
      {"one bad element fails the page", rows, R"([["r1",{}],{"id":"r2"},["r3",{}]])",
       kFails + "key 'payload' not found"},
      {"one bad element fails the outbox", states, R"([["t1","N1","s1","s2","sent"],["t2","N2","s1","s2"]])",
       kFails + "array index 4 is out of range"},
      {"an object is no list", inbox, "{" + kSeven + "}", kFails + "type must be array, but is object"},
      {"null is no list", states, "null", kFails + "type must be array, but is null"},
      {"a text is no list", branches, R"("[]")", kFails + "type must be array, but is string"},
  });

  // The stored branch list is text, read strictly.
  RecordResult<std::vector<Branch>> stored = read_branch_list_text(" [] ");
  // Stops the test here on a failure, because the next line takes the value.
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_TRUE(stored.value().empty());
  // The lenient reading would keep "B", the last name; the stored text is refused instead.
  EXPECT_TRUE(fails_with(read_branch_list_text(R"([{"storeId":"s1","name":"A","name":"B"}])").error(),
                         "duplicate key 'name'"));
}

// A class of JSON values, and which member types take it.
struct Probe {
  // Kept as text and parsed at use, so the spelling of a number, such as 1.0 against 1, still
  // counts.
  const char* text;
  char kind;  // S string, I integer in the signed 64-bit range, B boolean, N null, X anything else
};

// The integers include both ends of the signed 64-bit range and the first value beyond each end.
// 18446744073709551616 is one above the unsigned 64-bit maximum, so the parser holds it as a
// floating-point number. 1.0 and 1E3 are whole in value but also parse as floating point, hence X.
// The strings "" and "7" show that text needs no content and that digits in quotes stay text.
const Probe kProbes[] = {
    {R"("")", 'S'},
    {R"("7")", 'S'},
    {"0", 'I'},
    {"-9223372036854775808", 'I'},
    {"9223372036854775807", 'I'},
    {"9223372036854775808", 'X'},
    {"-9223372036854775809", 'X'},
    {"18446744073709551616", 'X'},
    {"1.5", 'X'},
    {"1.0", 'X'},
    {"1.7e12", 'X'},
    {"1E3", 'X'},
    {"true", 'B'},
    {"false", 'B'},
    {"null", 'N'},
    {"[]", 'X'},
    {"{}", 'X'},
};

// Each of these strings is a set of probe kinds, one letter per kind. A new kind in kProbes must
// also be added to kAnything, or members that take every value would be expected to refuse it.
constexpr const char* kText = "S";
constexpr const char* kInteger = "I";
// The N makes null acceptable, standing for an absent value; kInteger lacks it, so null fails
// there.
constexpr const char* kOptionalInteger = "IN";
constexpr const char* kBoolean = "B";
constexpr const char* kAnything = "SIBNX";

// The sample has to be valid for the member, because it fills the member's place while another one
// is being probed.
struct Member {
  const char* name;
  const char* takes;   // the probe kinds it takes
  const char* sample;  // a value it takes
};

// The members must be listed in the order of the array form, since the test builds the array by
// walking this list.
struct RecordRules {
  const char* record;
  Reader object;
  Reader array;  // nullptr for a record without an array form
  std::vector<Member> members;
};

// receiptSummary takes every kind: null reads as absent and all else is kept as it came. The order
// is that of the ten-element array.
const std::vector<Member> kStateMembers = {
    {"id", kText, R"("t1")"},
    {"transferNo", kText, R"("N1")"},
    {"fromStoreId", kText, R"("s1")"},
    {"toStoreId", kText, R"("s2")"},
    {"status", kText, R"("sent")"},
    {"registeredAt", kOptionalInteger, "1"},
    {"claimedAt", kOptionalInteger, "2"},
    {"receivedAt", kOptionalInteger, "3"},
    {"cancelledAt", kOptionalInteger, "4"},
    {"receiptSummary", kAnything, "{}"},
};

std::vector<Member> claim_members() {
  // Works on a copy, so kStateMembers stays as TransferState needs it.
  std::vector<Member> members = kStateMembers;
  members.push_back({"payload", kAnything, "{}"});
  return members;
}

// Every member of every record against every class of value, in the object and the array
// form: text only from strings, integers only whole and in the signed 64-bit range (no
// fraction, no exponent, no digits in a string), booleans only true and false, null only where
// a member may be absent.
TEST(CloudRecordReadersTest, EveryMemberTakesOnlyItsType) {
  // DeviceCredentials names the same reader twice because it accepts both forms. The negative
  // totalCost sample also shows that an amount below zero is readable.
  const std::vector<RecordRules> records = {
      {"DeviceCredentials", &one<DeviceCredentials, &read_device_credentials>,
       &one<DeviceCredentials, &read_device_credentials>,
       {{"deviceId", kText, R"("d")"}, {"email", kText, R"("e")"}, {"password", kText, R"("p")"},
        {"storeId", kText, R"("s")"}}},
      {"PulledRow", &one<PulledRow, &read_pulled_row_object>, &one<PulledRow, &read_pulled_row_array>,
       {{"id", kText, R"("r1")"}, {"payload", kAnything, "{}"}}},
      {"TransferState", &one<TransferState, &read_transfer_state_object>,
       &one<TransferState, &read_transfer_state_array>, kStateMembers},
      {"TransferInboxItem", &one<TransferInboxItem, &read_transfer_inbox_item_object>,
       &one<TransferInboxItem, &read_transfer_inbox_item_array>,
       {{"id", kText, R"("t9")"},
        {"transferNo", kText, R"("N9")"},
        {"fromStoreId", kText, R"("s3")"},
        {"fromStoreName", kText, R"("B")"},
        {"sentAt", kInteger, "100"},
        {"registeredAt", kInteger, "200"},
        {"totalCost", kInteger, "-5"},
        {"claimed", kBoolean, "true"},
        {"claimedAt", kOptionalInteger, "300"}}},
      {"ClaimedTransfer", &one<ClaimedTransfer, &read_claimed_transfer_object>, nullptr, claim_members()},
      {"Branch", &one<Branch, &read_branch_object>, &one<Branch, &read_branch_array>,
       {{"storeId", kText, R"("s1")"}, {"name", kText, R"("A")"}}},
  };
  for (const RecordRules& record : records) {
    // Probes one member at a time while the others hold their valid samples, so a refusal can only
    // come from member m. PulledRow, with 2 members and 17 probes, gives 34 combinations, each
    // tried as an object and as an array.
    for (std::size_t m = 0; m < record.members.size(); ++m) {
      for (const Probe& probe : kProbes) {
        json object = json::object();
        json array = json::array();
        for (std::size_t i = 0; i < record.members.size(); ++i) {
          // Parsing the text here gives the value the number type an answer would have, which
          // decides whether it counts as an integer.
          json value = json::parse(i == m ? probe.text : record.members[i].sample);
          object[record.members[i].name] = value;
          array.push_back(value);
        }
        // Looks for the probe's letter in the member's set: N is found in "IN", so null is
        // expected to pass for claimedAt, but not in "I", so it must fail for sentAt.
        bool takes = std::strchr(record.members[m].takes, probe.kind) != nullptr;
        SCOPED_TRACE(std::string(record.record) + "." + record.members[m].name + " = " + probe.text);
        RecordResult<json> from_object = record.object(object);
        // Checks both directions: a wrongly accepted value fails as much as a wrongly refused one.
        // error() is called only when the read failed.
        EXPECT_EQ(from_object.ok(), takes) << (from_object.ok() ? "" : from_object.error());
        // ClaimedTransfer has no array reader, and calling its null pointer would crash.
        if (record.array != nullptr) {
          RecordResult<json> from_array = record.array(array);
          EXPECT_EQ(from_array.ok(), takes) << (from_array.ok() ? "" : from_array.error());
        }
      }
    }
  }
}

// A decoder chooses by shape; every other JSON type is a wrong type, for every reader.
TEST(CloudRecordReadersTest, OtherJsonTypesAreWrongTypes) {
  // wanted is the type wording the reader puts in its message: "object or array" where it chooses
  // by shape, one type where the form is fixed.
  struct Shaped {
    const char* reader;
    Reader read;
    const char* wanted;
  };
  const std::vector<Shaped> readers = {
      {"read_device_credentials", &one<DeviceCredentials, &read_device_credentials>, "object or array"},
      {"read_pulled_row", &one<PulledRow, &read_pulled_row>, "object or array"},
      {"read_pulled_row_object", &one<PulledRow, &read_pulled_row_object>, "object"},
      {"read_pulled_row_array", &one<PulledRow, &read_pulled_row_array>, "array"},
      {"read_transfer_state", &one<TransferState, &read_transfer_state>, "object or array"},
      {"read_transfer_state_object", &one<TransferState, &read_transfer_state_object>, "object"},
      {"read_transfer_state_array", &one<TransferState, &read_transfer_state_array>, "array"},
      {"read_transfer_inbox_item", &one<TransferInboxItem, &read_transfer_inbox_item>, "object or array"},
      {"read_transfer_inbox_item_object", &one<TransferInboxItem, &read_transfer_inbox_item_object>, "object"},
      {"read_transfer_inbox_item_array", &one<TransferInboxItem, &read_transfer_inbox_item_array>, "array"},
      {"read_claimed_transfer_object", &one<ClaimedTransfer, &read_claimed_transfer_object>, "object"},
      {"read_branch", &one<Branch, &read_branch>, "object or array"},
      {"read_branch_object", &one<Branch, &read_branch_object>, "object"},
      {"read_branch_array", &one<Branch, &read_branch_array>, "array"},
  };
  for (const Shaped& shaped : readers) {
    // json("{}") is a string holding two characters, not an empty object, because the constructor
    // does not parse. Real objects and arrays are left out, since some of these readers accept
    // them.
    for (const json& value : {json("{}"), json(12), json(-1.5), json(true), json(nullptr)}) {
      RecordResult<json> read = shaped.read(value);
      // A fatal check, because error() below is only meaningful after a failed read.
      ASSERT_FALSE(read.ok()) << shaped.reader << " read " << value.dump();
      // The type name comes from the value, so 12 and -1.5 both say "number". For
      // read_branch_object and 12 the expected text is "type must be object, but is number".
      EXPECT_TRUE(fails_with(read.error(), std::string("type must be ") + shaped.wanted + ", but is " +
                                               value.type_name()))
          << shaped.reader;
    }
  }
}

}  // namespace
}  // namespace qiv
