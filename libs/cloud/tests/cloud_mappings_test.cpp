/*
 * Pins how a cloud answer becomes a message and an error. cloud_error_message is run over bodies
 * alone, then the general status mapping and the one for transfers are run over pairs of status
 * and body. The mapped results pass through outcome, which turns them into a sentence or nullopt,
 * so both status tables compare one value per row. The last test looks at a refusal's fields
 * directly, which a sentence alone cannot show.
 */
#include "libs/cloud/cloud_mappings.h"

#include <gtest/gtest.h>

#include <optional>

namespace qiv {
namespace {

using Json = nlohmann::json;

// expected is either the text of one member or the whole body written out as compact JSON, so rows
// of the second kind spell out its exact bytes.
struct MessageCase {
  const char* label;
  Json body;
  std::string expected;
};

TEST(CloudErrorMessage, TheFirstMessageMemberThatIsTextElseTheWholeBody) {
  // The members are tried in the order message, error_description, msg. For
  // {"msg":"x","error_description":"d"} that gives "d". nlohmann::json keeps object keys sorted,
  // which is why the body parsed with msg before message is expected back with message first.
  const MessageCase cases[] = {
      {"message", Json::parse(R"({"message":"m","msg":"x"})"), "m"},
      {"an empty message is kept", Json::parse(R"({"message":"","msg":"x"})"), ""},
      {"error_description before msg", Json::parse(R"({"msg":"x","error_description":"d"})"), "d"},
      {"msg alone", Json::parse(R"({"msg":"x","error":"E"})"), "x"},
      // The first member present decides: a later one is not tried.
      {"message a number", Json::parse(R"({"message":5,"msg":"x"})"), R"({"message":5,"msg":"x"})"},
      {"message null", Json::parse(R"({"msg":"x","message":null})"), R"({"message":null,"msg":"x"})"},
      {"error_description an object", Json::parse(R"({"error_description":{"msg":"x"}})"),
       R"({"error_description":{"msg":"x"}})"},
      {"error is never the message", Json::parse(R"({"error":"DEVICE_INACTIVE"})"), R"({"error":"DEVICE_INACTIVE"})"},
      {"keys sorted at every level, text kept as UTF-8",
       Json::parse(R"({"z":1,"a":{"d":[2,{"y":1,"b":0}],"c":"é"}})"), R"({"a":{"c":"é","d":[2,{"b":0,"y":1}]},"z":1})"},
      {"plain text shows its quotes", Json("bad gateway"), R"("bad gateway")"},
      {"no body", Json(""), R"("")"},
      {"escapes", Json("say \"hi\"\n"), R"("say \"hi\"\n")"},
      {"an array", Json::parse(R"(["message"])"), R"(["message"])"},
      {"null", Json(nullptr), "null"},
      // A body built with bad bytes is written with U+FFFD, not thrown over.
      {"bytes that are not UTF-8", Json::object({{"a", "x\xFFy"}}), "{\"a\":\"x\xEF\xBF\xBDy\"}"},
  };
  for (const auto& c : cases) {
    // An EXPECT with the label lets the remaining rows run after a failure and says which row it
    // was.
    EXPECT_EQ(cloud_error_message(c.body), c.expected) << c.label;
  }
}

// Both status tables use this type. body is the already parsed answer, so plain text appears as a
// JSON string and shows its quotes when the whole body becomes the text.
struct StatusCase {
  const char* label;
  std::uint16_t status;
  Json body;
  std::optional<std::string> expected;  // the error's sentence; none: success
};

// The sentence shows the kind, the carried text and a refusal's code at once.
std::optional<std::string> outcome(const Result<void, CloudError>& mapped) {
  // error() may be read only after this check. nullopt also stays distinct from any sentence, even
  // an empty one, so a success cannot pass for an error or the other way round.
  if (mapped.ok()) return std::nullopt;
  return describe_cloud_error(mapped.error());
}

// An empty JSON string, neither null nor an object, is how an answer without a body is given to
// the mappings here. Written out it is two quote marks, so a 502 without a body ends in: HTTP 502:
// "".
const Json kNoBody = Json("");

// In these rows 200 to 299 succeed whatever the body says, while 199 and 302 are errors. The error
// member changes the result only at 403, and only as a string equal to DEVICE_INACTIVE to the
// byte: with a trailing blank it is an ordinary HTTP error, and as there is no message member the
// whole body becomes its text. A 422 is rejected data with or without a code.
TEST(CloudErrorFromStatus, EveryEndpointButTransfers) {
  const StatusCase cases[] = {
      {"200", 200, Json::object(), std::nullopt},
      {"204 without a body", 204, kNoBody, std::nullopt},
      {"299 whatever it says", 299, Json::parse(R"({"error":"DEVICE_INACTIVE"})"), std::nullopt},
      {"199", 199, Json::object(), "cloud error: HTTP 199: {}"},
      {"302 is an answer, not followed", 302, Json("moved"), "cloud error: HTTP 302: \"moved\""},
      {"401", 401, Json::parse(R"({"message":"expired"})"), "the cloud did not accept this computer's sign-in"},
      {"403 inactive", 403, Json::parse(R"({"error":"DEVICE_INACTIVE","message":"m"})"),
       "another computer is now linked to this store's cloud backup"},
      {"403 inactive in lower case", 403, Json::parse(R"({"error":"device_inactive","message":"gone"})"),
       "cloud error: HTTP 403: gone"},
      {"403 code with a blank", 403, Json::parse(R"({"error":"DEVICE_INACTIVE "})"),
       "cloud error: HTTP 403: {\"error\":\"DEVICE_INACTIVE \"}"},
      {"403 code not text", 403, Json::parse(R"({"error":["DEVICE_INACTIVE"]})"),
       "cloud error: HTTP 403: {\"error\":[\"DEVICE_INACTIVE\"]}"},
      {"403 body the bare code", 403, Json("DEVICE_INACTIVE"), "cloud error: HTTP 403: \"DEVICE_INACTIVE\""},
      {"404 is no transfer here", 404, Json::parse(R"({"message":"no such endpoint"})"),
       "cloud error: HTTP 404: no such endpoint"},
      {"409 refusal code is not read here", 409, Json::parse(R"({"error":"PAYLOAD_MISMATCH","message":"m"})"),
       "cloud error: HTTP 409: m"},
      {"422", 422, Json::parse(R"({"message":"bad seq"})"), "the cloud rejected the data: bad seq"},
      {"422 with a transfer code", 422, Json::parse(R"({"error":"BAD_PAYLOAD","message":"m"})"),
       "the cloud rejected the data: m"},
      {"422 without a body", 422, kNoBody, "the cloud rejected the data: \"\""},
      {"500", 500, Json::parse(R"({"msg":"boom"})"), "cloud error: HTTP 500: boom"},
      {"502 plain text", 502, Json("bad gateway"), "cloud error: HTTP 502: \"bad gateway\""},
      {"502 without a body", 502, kNoBody, "cloud error: HTTP 502: \"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cloud_error_from_status({c.status, c.body})), c.expected) << c.label;
  }
}

// The status is weighed before the code. 401 and 404 ignore the code, 403 looks for
// DEVICE_INACTIVE, 409 has conflict codes of its own and 422 wants a listed refusal code. One code
// can therefore end in different ways: ALREADY_TAKEN is a success at 201, a lost claim at 409 and
// a plain HTTP error at 403, 410 and 422.
TEST(TransferErrorFromStatus, TheFirstMatchingRowWins) {
  // nlohmann::json reads a list of pairs that each start with a string as an object, so this is
  // {"error":code,"message":"m"} and not an array. A sentence ending in "m" shows that the body's
  // message was carried; one without it was decided by status and code.
  auto with_code = [](const char* code) { return Json{{"error", code}, {"message", "m"}}; };
  // A vector rather than an array, because the loop below appends a row for each listed code.
  std::vector<StatusCase> cases = {
      {"201 whatever it says", 201, with_code("ALREADY_TAKEN"), std::nullopt},
      {"401 before any code", 401, with_code("DEVICE_INACTIVE"), "the cloud did not accept this computer's sign-in"},
      {"403 inactive", 403, with_code("DEVICE_INACTIVE"), "another computer is now linked to this store's cloud backup"},
      {"403 inactive in lower case", 403, with_code("device_inactive"), "cloud error: HTTP 403: m"},
      {"403 another code", 403, with_code("ALREADY_TAKEN"), "cloud error: HTTP 403: m"},
      {"404 with a code", 404, with_code("BAD_PAYLOAD"), "this transfer is not in the cloud"},
      {"404 without a body", 404, kNoBody, "this transfer is not in the cloud"},
      {"409 taken", 409, with_code("ALREADY_TAKEN"), "the other branch already claimed this transfer"},
      {"409 receiving", 409, with_code("ALREADY_RECEIVING"),
       "the other branch is already receiving this transfer, so it cannot be cancelled"},
      {"409 not receiving", 409, with_code("NOT_RECEIVING"), "the cloud is not waiting for this transfer's completion"},
      {"409 client changed", 409, with_code("CLIENT_CHANGED"),
       "this transfer now belongs to a different business account; contact support before cancelling"},
      {"409 payload mismatch", 409, with_code("PAYLOAD_MISMATCH"),
       "the cloud refused this transfer (PAYLOAD_MISMATCH): m"},
      {"409 another refusal code", 409, with_code("BAD_PAYLOAD"), "cloud error: HTTP 409: m"},
      {"409 a code in lower case", 409, with_code("already_taken"), "cloud error: HTTP 409: m"},
      {"409 code not text", 409, Json::parse(R"({"error":7})"), "cloud error: HTTP 409: {\"error\":7}"},
      {"409 without a code", 409, Json::parse(R"({"message":"m"})"), "cloud error: HTTP 409: m"},
      {"422 unlisted code", 422, with_code("STOCK_LOCKED"), "cloud error: HTTP 422: m"},
      {"422 listed code in lower case", 422, with_code("bad_payload"), "cloud error: HTTP 422: m"},
      {"422 a conflict code", 422, with_code("ALREADY_TAKEN"), "cloud error: HTTP 422: m"},
      {"422 without a code", 422, Json::parse(R"({"message":"m"})"), "cloud error: HTTP 422: m"},
      {"422 plain text", 422, Json("BAD_PAYLOAD"), "cloud error: HTTP 422: \"BAD_PAYLOAD\""},
      {"410 with a conflict code", 410, with_code("ALREADY_TAKEN"), "cloud error: HTTP 410: m"},
      {"302", 302, kNoBody, "cloud error: HTTP 302: \"\""},
      {"500", 500, with_code("CLIENT_CHANGED"), "cloud error: HTTP 500: m"},
  };
  // Rows made from the list itself stay in step with it: a code added to kTransferRefusalCodes is
  // expected to be refused at 422 without a change here.
  for (std::string_view code : kTransferRefusalCodes) {
    // with_code takes a C string, and a string_view does not promise a closing null, hence the
    // std::string. The temporary lives until the whole expression ends, by which time the JSON
    // value has its own copy.
    cases.push_back({"422 listed code", 422, with_code(std::string(code).c_str()),
                     "the cloud refused this transfer (" + std::string(code) + "): m"});
  }
  for (const auto& c : cases) {
    // The appended rows share one label, so the body is printed as well to show which code failed.
    EXPECT_EQ(outcome(transfer_error_from_status({c.status, c.body})), c.expected) << c.label << " " << c.body;
  }
}

// The sentence joins code and text, so it cannot prove that each sits in its own field. This takes
// the one 409 code whose sentence above names the code and checks kind, code and text apart.
TEST(TransferErrorFromStatus, ARefusalCarriesTheBodysMessageAndItsCode) {
  auto refused = transfer_error_from_status({409, Json::parse(R"({"error":"PAYLOAD_MISMATCH","message":"m"})")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, CloudError::Kind::TransferRefused);
  EXPECT_EQ(refused.error().code, "PAYLOAD_MISMATCH");
  EXPECT_EQ(refused.error().text, "m");
}

}  // namespace
}  // namespace qiv
