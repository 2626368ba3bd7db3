// What the page receives for an answer of the hosted backend: the mapping's kind under its
// code, with the kind's sentence as the message and nothing added.
#include <gtest/gtest.h>

#include "libs/cloud/cloud_mappings.h"
#include "libs/core/common/app_error.h"

namespace qiv {
namespace {

using Json = nlohmann::json;
using Mapping = Result<void, CloudError> (*)(const CloudAnswer&);

// One backend answer, the mapping it goes through and the text the page must receive.
struct AnswerRow {
  const char* what;
  // A plain function pointer, so a row chooses which of the two mappings reads its answer.
  Mapping mapping;
  std::uint16_t status;
  Json body;
  // Either the serialised error or the word "success".
  const char* command_error;
};

// Puts both outcomes into one string so that a single comparison covers them. "success" cannot be
// mistaken for an error, because an error's text starts with a brace.
std::string page_error(const Result<void, CloudError>& mapped) {
  if (mapped.ok()) return "success";
  return serialize_command_error(AppError::from(mapped.error())).dump();
}

// The rows also show what decides the kind. The status goes first: a 404 with ALREADY_TAKEN is
// TRANSFER_NOT_FOUND, and a 200 with the same code is a success. Within a status the code is
// compared by case, so a 403 with device_inactive is just CLOUD_SERVER.
TEST(CloudAnswerError, EachKindReachesThePageUnderItsCode) {
  const Mapping general = cloud_error_from_status;
  const Mapping transfers = transfer_error_from_status;
  // The message is "m" in every body, so an "m" at the end of an expected sentence shows that the
  // backend's own text was carried through, and its absence that a fixed sentence took its place.
  auto body = [](const char* code) { return Json{{"error", code}, {"message", "m"}}; };
  const AnswerRow rows[] = {
      {"unauthorized", general, 401, body(""),
       R"j({"code":"CLOUD_UNAUTHORIZED","message":"the cloud did not accept this computer's sign-in"})j"},
      {"device inactive", general, 403, body("DEVICE_INACTIVE"),
       R"j({"code":"CLOUD_DEVICE_INACTIVE","message":"another computer is now linked to this store's cloud backup"})j"},
      {"bad rows", general, 422, body("BAD_PAYLOAD"),
       R"j({"code":"CLOUD_BAD_ROWS","message":"the cloud rejected the data: m"})j"},
      {"server", general, 403, body("device_inactive"),
       R"j({"code":"CLOUD_SERVER","message":"cloud error: HTTP 403: m"})j"},
      {"taken", transfers, 409, body("ALREADY_TAKEN"),
       R"j({"code":"ALREADY_TAKEN","message":"the other branch already claimed this transfer"})j"},
      {"receiving", transfers, 409, body("ALREADY_RECEIVING"),
       R"j({"code":"ALREADY_RECEIVING","message":"the other branch is already receiving this transfer, so it cannot be cancelled"})j"},
      {"not receiving", transfers, 409, body("NOT_RECEIVING"),
       R"j({"code":"NOT_RECEIVING","message":"the cloud is not waiting for this transfer's completion"})j"},
      {"not found", transfers, 404, body("ALREADY_TAKEN"),
       R"j({"code":"TRANSFER_NOT_FOUND","message":"this transfer is not in the cloud"})j"},
      {"client changed", transfers, 409, body("CLIENT_CHANGED"),
       R"j({"code":"CLIENT_CHANGED","message":"this transfer now belongs to a different business account; contact support before cancelling"})j"},
      // A refusal reaches the page under its own code.
      {"refused: conflict", transfers, 409, body("PAYLOAD_MISMATCH"),
       R"j({"code":"PAYLOAD_MISMATCH","message":"the cloud refused this transfer (PAYLOAD_MISMATCH): m"})j"},
      {"refused: unprocessable", transfers, 422, body("SUMMARY_TOO_LARGE"),
       R"j({"code":"SUMMARY_TOO_LARGE","message":"the cloud refused this transfer (SUMMARY_TOO_LARGE): m"})j"},
      {"an unlisted refusal is no page code", transfers, 422, body("STOCK_LOCKED"),
       R"j({"code":"CLOUD_SERVER","message":"cloud error: HTTP 422: m"})j"},
      {"success", transfers, 200, body("ALREADY_TAKEN"), "success"},
  };
  for (const auto& row : rows) {
    // The braces build the CloudAnswer from status and body, in that order.
    EXPECT_EQ(page_error(row.mapping({row.status, row.body})), row.command_error) << row.what;
  }
  // A transport failure is no answer: the agent's sentence is carried as it is.
  EXPECT_EQ(serialize_command_error(AppError::from(CloudError::offline("the cloud did not answer in time"))).dump(),
            R"j({"code":"CLOUD_OFFLINE","message":"offline: the cloud did not answer in time"})j");
}

}  // namespace
}  // namespace qiv
