/*
 * Calls the hosted backend's endpoints and turns their JSON answers into records. A typical call
 * builds a body, sends it through cloud_authorized_call with the function that maps a bad status
 * to an error, checks the answer's shape and reads it; as_cloud_result makes a reader's failure a
 * Server error. The transfer operations share transfer_call and one path, and differ in the body's
 * "op". Enrolment is what yields the device credentials, so it posts with the anon key instead and
 * maps the status itself.
 */
#include "libs/core/backend/cloud_calls.h"

#include <utility>

#include "libs/cloud/cloud_mappings.h"
#include "libs/core/records/json.h"
#include "libs/platform/secret_json.h"

namespace qiv {
namespace {

constexpr std::string_view kSyncPushPath = "functions/v1/sync_push";
constexpr std::string_view kRestorePullPath = "functions/v1/restore_pull";
constexpr std::string_view kTransfersPath = "functions/v1/transfers";
constexpr std::string_view kClientBranchesPath = "rest/v1/rpc/client_branches";
constexpr std::string_view kFiscalRelayPath = "functions/v1/fiscal_submit";
constexpr std::string_view kEnrolPath = "functions/v1/enrol_device";

// An answer's member when the answer is an object that holds it.
const nlohmann::json* member(const nlohmann::json& body, std::string_view name) {
  // The result points into body, so the answer must live as long as it is used. A member that is
  // present but null gives a pointer to a JSON null; nullptr means there is no such member.
  if (!body.is_object()) return nullptr;
  auto found = body.find(name);
  return found == body.end() ? nullptr : &*found;
}

// A success answer that is not a JSON object (a captive portal's or a proxy's HTML page, an
// empty body, plain text) is no answer of the backend's: nothing in it says the call was done.
// Server, so that the caller keeps what it sent and backs off as after any server failure.
Result<void, CloudError> object_answer(const nlohmann::json& body, std::string_view what) {
  if (body.is_object()) return {};
  return err(CloudError::server("the " + std::string(what) + " answer is not an object"));
}

// A record or list that did not read: Server with the reader's description.
template <class T>
Result<T, CloudError> as_cloud_result(RecordResult<T> read) {
  if (!read.ok()) return err(CloudError::server(std::move(read).error()));
  return std::move(read).value();
}

// A transfer-endpoint call whose answer is read by `read`.
template <class T>
Result<T, CloudError> transfer_call(CloudClient& client, const DeviceCredentials& credentials, nlohmann::json body,
                                    RecordResult<T> (*read)(const nlohmann::json&)) {
  // This endpoint has its own status mapping because some statuses mean more here: a 404 says that
  // the transfer is not in the cloud, and a 409 with ALREADY_TAKEN that the other branch claimed
  // it.
  auto answer = cloud_authorized_call(client, credentials, kTransfersPath, body, &transfer_error_from_status);
  if (!answer.ok()) return err(std::move(answer).error());
  // No object_answer check comes first, since the inbox and outbox readers take lists, which it
  // would refuse. The reader alone judges the shape.
  return as_cloud_result(read(answer.value()));
}

// transfer_call wants a plain function of one argument, so this one and the next tie
// read_record_list to the reader for their kind of item.
RecordResult<std::vector<TransferInboxItem>> read_inbox(const nlohmann::json& value) {
  return read_record_list(value, &read_transfer_inbox_item);
}

RecordResult<std::vector<TransferState>> read_outbox_states(const nlohmann::json& value) {
  return read_record_list(value, &read_transfer_state);
}

}  // namespace

Result<SyncPushAnswer, CloudError> push_outbox_rows(CloudClient& client, const DeviceCredentials& credentials,
                                                    const std::vector<OutboxPushRow>& rows,
                                                    const std::optional<std::string>& app_version,
                                                    std::optional<std::int64_t> pending) {
  // Made an array from the start: a default JSON value is null, and with no rows it would stay
  // null instead of being sent as [].
  nlohmann::json wire_rows = nlohmann::json::array();
  for (const OutboxPushRow& row : rows) wire_rows.push_back(outbox_row_to_value(row));
  // Both optional values pass through or_null, so the body has the same three members whether or
  // not they are set.
  const nlohmann::json body = {{"appVersion", or_null(app_version)}, {"pending", or_null(pending)},
                               {"rows", std::move(wire_rows)}};
  auto answer = cloud_authorized_call(client, credentials, kSyncPushPath, body, &cloud_error_from_status);
  if (!answer.ok()) return err(std::move(answer).error());
  if (auto shape = object_answer(answer.value(), "push"); !shape.ok()) return err(std::move(shape).error());
  SyncPushAnswer read;
  // An answer object without a readable "applied" is still a success with 0 applied, so ok() alone
  // does not say that the rows were taken.
  read.applied = json_i64_member(answer.value(), "applied").value_or(0);
  // Left empty when the answer gives no interval, with no default put in its place, so the caller
  // can tell the two cases apart.
  read.sync_interval_secs = json_i64_member(answer.value(), "syncIntervalSecs");
  return read;
}

Result<std::map<std::string, std::int64_t>, CloudError> pull_restore_counts(CloudClient& client,
                                                                            const DeviceCredentials& credentials) {
  // The empty object is what asks for the counts; pull_restore_rows posts to the same path with a
  // table, a limit and a position.
  auto answer =
      cloud_authorized_call(client, credentials, kRestorePullPath, nlohmann::json::object(), &cloud_error_from_status);
  if (!answer.ok()) return err(std::move(answer).error());
  if (auto shape = object_answer(answer.value(), "restore"); !shape.ok()) return err(std::move(shape).error());
  const nlohmann::json* counts = member(answer.value(), "counts");
  // An answer without "counts" is an empty map and a success, while a "counts" that is there but
  // is no object is a Server error.
  if (counts == nullptr) return std::map<std::string, std::int64_t>();
  if (!counts->is_object()) return err(CloudError::server(record_type_message(*counts, "object")));
  // The counts are read inside read_record so that one that does not read comes out as a failed
  // record, and then as a Server error for the whole map instead of a map with gaps.
  return as_cloud_result(read_record([&] {
    std::map<std::string, std::int64_t> read;
    for (const auto& [table, count] : counts->items()) read.emplace(table, json_i64(count));
    return read;
  }));
}

// Fetches one stretch of one table. Nothing is remembered between calls, so the caller keeps the
// position to pass as after for the next stretch.
Result<std::vector<PulledRow>, CloudError> pull_restore_rows(CloudClient& client, const DeviceCredentials& credentials,
                                                             std::string_view table,
                                                             const std::optional<std::string>& after,
                                                             std::uint32_t limit) {
  const nlohmann::json body = {{"after", or_null(after)}, {"limit", limit}, {"table", std::string(table)}};
  auto answer = cloud_authorized_call(client, credentials, kRestorePullPath, body, &cloud_error_from_status);
  if (!answer.ok()) return err(std::move(answer).error());
  if (auto shape = object_answer(answer.value(), "restore"); !shape.ok()) return err(std::move(shape).error());
  const nlohmann::json* rows = member(answer.value(), "rows");
  // Gives the same result as an empty list of rows, so the caller cannot tell a missing member
  // from a table with nothing to send.
  if (rows == nullptr) return std::vector<PulledRow>();
  return as_cloud_result(read_record_list(*rows, &read_pulled_row));
}

Result<TransferState, CloudError> register_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                             const nlohmann::json& payload) {
  // The payload sits under a member of its own, so its keys cannot clash with "op".
  return transfer_call(client, credentials, {{"op", "register"}, {"payload", payload}}, &read_transfer_state);
}

Result<ClaimedTransfer, CloudError> claim_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                            std::string_view transfer_id) {
  // Claiming is the operation whose answer is read as a ClaimedTransfer; register, complete and
  // cancel each read a TransferState.
  return transfer_call(client, credentials, {{"id", std::string(transfer_id)}, {"op", "claim"}},
                       &read_claimed_transfer_object);
}

Result<TransferState, CloudError> complete_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                             std::string_view transfer_id,
                                                             const nlohmann::json& summary) {
  return transfer_call(client, credentials,
                       {{"id", std::string(transfer_id)}, {"op", "complete"}, {"summary", summary}},
                       &read_transfer_state);
}

Result<TransferState, CloudError> cancel_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                           std::string_view transfer_id) {
  // The cloud can turn a cancel down: a 409 with ALREADY_RECEIVING comes back as an error saying
  // that the other branch is already receiving. The transfer counts as cancelled only once this
  // returns a success.
  return transfer_call(client, credentials, {{"id", std::string(transfer_id)}, {"op", "cancel"}},
                       &read_transfer_state);
}

Result<std::vector<TransferInboxItem>, CloudError> fetch_transfer_inbox(CloudClient& client,
                                                                        const DeviceCredentials& credentials) {
  return transfer_call(client, credentials, {{"op", "inbox"}}, &read_inbox);
}

Result<std::vector<TransferState>, CloudError> fetch_transfer_outbox_states(CloudClient& client,
                                                                            const DeviceCredentials& credentials) {
  return transfer_call(client, credentials, {{"op", "outbox"}}, &read_outbox_states);
}

Result<std::vector<Branch>, CloudError> fetch_client_branches(CloudClient& client,
                                                              const DeviceCredentials& credentials) {
  auto answer = cloud_authorized_call(client, credentials, kClientBranchesPath, nlohmann::json::object(),
                                      &cloud_error_from_status);
  if (!answer.ok()) return err(std::move(answer).error());
  // The branches are read as a bare list, so there is no object_answer check here; it would refuse
  // every list.
  return as_cloud_result(read_record_list(answer.value(), &read_branch));
}

Result<nlohmann::json, CloudError> call_fiscal_relay(CloudClient& client, const DeviceCredentials& credentials,
                                                     std::string_view kind, const nlohmann::json& request) {
  // Checked before anything is sent. On an array or a string the assignment to body["action"]
  // below would throw, and a null would quietly become an object holding nothing but the action.
  if (!request.is_object()) return err(CloudError::server("the fiscal request must be an object"));
  nlohmann::json body = request;
  // Written to a copy, so the caller's request stays as it was. Coming after the copy, it also
  // replaces any "action" the request already had with kind.
  body["action"] = std::string(kind);
  auto answer = cloud_authorized_call(client, credentials, kFiscalRelayPath, body, &cloud_error_from_status);
  if (!answer.ok()) return answer;
  if (auto shape = object_answer(answer.value(), "fiscal relay"); !shape.ok()) return err(std::move(shape).error());
  return answer;
}

Result<std::string, CloudError> fetch_tax_rules(CloudClient& client, const DeviceCredentials& credentials) {
  auto answer = cloud_authorized_get(client, credentials);
  if (!answer.ok()) return err(std::move(answer).error());
  const nlohmann::json* signed_text = member(answer.value(), "signed");
  // The type is checked because get<std::string>() throws on anything but a string. The text is
  // then handed on as it came; this function neither parses it nor verifies its signature.
  if (signed_text == nullptr || !signed_text->is_string()) {
    return err(CloudError::server("the tax rules answer has no signature"));
  }
  return signed_text->get<std::string>();
}

// The double braces make an object with one member. With single braces the name and the id would
// become an array of two strings.
nlohmann::json enrolment_request(std::string_view store_id) { return {{"storeId", std::string(store_id)}}; }

Result<DeviceCredentials, CloudError> enrol_device_in_cloud(CloudClient& client, const nlohmann::json& request) {
  // This call hands back the status and body as they are, so an HTTP error such as 403 still
  // counts as an answer here and becomes an error only in the mapping below.
  auto answer = cloud_post_json(client, kEnrolPath, client.config().anon_key, request);
  if (!answer.ok()) return err(std::move(answer).error());
  auto mapped = cloud_error_from_status(answer.value());
  if (!mapped.ok()) return err(std::move(mapped).error());
  auto login = as_cloud_result(read_device_credentials(answer->body));
  // Must come after the read, which needs the strings, and before the return for a failed read, so
  // that the password is wiped from the body whether or not the login could be read.
  wipe_json_strings(answer->body);  // the answer's copy of the new login's password
  if (!login.ok()) return login;
  // A token the client still holds from an earlier login must not be used with the new one. The
  // returns above leave it in place when enrolment fails, so the earlier login goes on working.
  forget_access_token(client);
  return login;
}

}  // namespace qiv
