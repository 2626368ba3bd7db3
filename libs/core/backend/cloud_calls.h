// The hosted backend's endpoints, one thin call each: the request body (keys ascending at every
// level on the wire), the status mapping, and the answer read as its records. What a call
// means is its caller's business (the push, the restore, the link, the transfers, the fiscal
// relay, the tax rule book). A 2xx answer that does not have the shape a call reads is Server
// with the reader's description, and nothing of it is used; one that is not a JSON object where
// a call reads an object (an HTML page, an empty body, plain text) is Server "the … answer is
// not an object", so that nothing is taken as done on its word. Every call but the enrolment
// signs in with the login it is given (cloud_authorized_call).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_error.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/records/cloud.h"
#include "libs/core/records/transfer.h"
#include "libs/platform/result.h"

namespace qiv {

// The push's answer, an object: "applied" when it is a whole number within 64 bits (a negative
// one passed on), else 0; "syncIntervalSecs" likewise, else none. Whether the interval is
// acceptable is the caller's choice.
struct SyncPushAnswer {
  std::int64_t applied = 0;
  std::optional<std::int64_t> sync_interval_secs;
};

Result<SyncPushAnswer, CloudError> push_outbox_rows(CloudClient& client, const DeviceCredentials& credentials,
                                                    const std::vector<OutboxPushRow>& rows,
                                                    const std::optional<std::string>& app_version,
                                                    std::optional<std::int64_t> pending);

// Table name → row count, ordered by name.
Result<std::map<std::string, std::int64_t>, CloudError> pull_restore_counts(CloudClient& client,
                                                                            const DeviceCredentials& credentials);
// One page of a table's rows after the cursor `after` (none: from the start), in the answer's order.
Result<std::vector<PulledRow>, CloudError> pull_restore_rows(CloudClient& client, const DeviceCredentials& credentials,
                                                             std::string_view table,
                                                             const std::optional<std::string>& after,
                                                             std::uint32_t limit);

Result<TransferState, CloudError> register_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                             const nlohmann::json& payload);
Result<ClaimedTransfer, CloudError> claim_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                            std::string_view transfer_id);
Result<TransferState, CloudError> complete_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                             std::string_view transfer_id,
                                                             const nlohmann::json& summary);
Result<TransferState, CloudError> cancel_transfer_in_cloud(CloudClient& client, const DeviceCredentials& credentials,
                                                           std::string_view transfer_id);
Result<std::vector<TransferInboxItem>, CloudError> fetch_transfer_inbox(CloudClient& client,
                                                                        const DeviceCredentials& credentials);
Result<std::vector<TransferState>, CloudError> fetch_transfer_outbox_states(CloudClient& client,
                                                                            const DeviceCredentials& credentials);
Result<std::vector<Branch>, CloudError> fetch_client_branches(CloudClient& client,
                                                              const DeviceCredentials& credentials);

// The fiscal relay: the caller's request object with "action" set to `kind` (an "action" of its
// own replaced); the whole answer body, which must be an object, for the caller to read. A
// request that is not an object is Server "the fiscal request must be an object", and nothing
// is sent.
Result<nlohmann::json, CloudError> call_fiscal_relay(CloudClient& client, const DeviceCredentials& credentials,
                                                     std::string_view kind, const nlohmann::json& request);

// The maker-signed tax rule book text ("signed"); checking it is the tax rule book's business.
Result<std::string, CloudError> fetch_tax_rules(CloudClient& client, const DeviceCredentials& credentials);

// What an enrolment asks for: the open store's id, which names the store's cloud account.
nlohmann::json enrolment_request(std::string_view store_id);
// One POST with the anonymous key as bearer, never repeated and never reading the token cache;
// the answer read as the login the backend issued. Only then is the cached token forgotten, so
// that the next signed-in call signs in with the new login.
Result<DeviceCredentials, CloudError> enrol_device_in_cloud(CloudClient& client, const nlohmann::json& request);

}  // namespace qiv
