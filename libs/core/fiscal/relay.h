// The "fbr" gateway: every fiscal request goes to the hosted backend's relay endpoint as one
// call_fiscal_relay ("submit", "lookup" or "status"), signed in with the PC's cloud login that
// the credential's token carries, and the relay's answer or the cloud error becomes an outcome.
// The pieces the gateway is made of (the relay's document object, the answer decoders, the
// status fetch) are here too, for the connection test and for tests.
//
// No operation logs, holds a lock or puts the token anywhere: the login it carries is read for
// the call and dropped with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_error.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/fiscal/gateway.h"
#include "libs/core/records/cloud.h"
#include "libs/core/records/fiscal.h"
#include "libs/platform/result.h"

namespace qiv {

// The relay's answer to a submit, by its "kind".
struct RelayResult {
  enum class Kind { Accepted, Rejected, Auth, NotDelivered, Unknown, Busy, StageChanged, NotReady };

  Kind kind;
  std::string fbr_invoice_no;  // Accepted
  std::string code;            // Rejected
  std::string message;         // Rejected, Auth, NotDelivered, Unknown

  bool operator==(const RelayResult&) const = default;
};

// The document as the relay takes it: keys in ascending byte order, amounts as integers, a
// sale's "originalDocId" null, "expectSandbox" the credential's flag.
nlohmann::json build_relay_document(const FiscalDocument& document, bool sandbox);
// One line: "kind" null when the product has no catalogue kind, "salt" [] without generics.
nlohmann::json build_relay_line(const FiscalLine& line);

// The cloud login the credential's token carries; else the NotDelivered outcome saying the PC is
// not linked, and nothing may be sent.
Result<DeviceCredentials, FiscalOutcome> parse_relay_credentials(const FiscalCredential& credential);

// Reads a submit's answer (the whole body). Never fails: what it does not know is Unknown.
RelayResult decode_relay_result(const nlohmann::json& answer);
// Reads a status answer's root; every member that is missing or of another type takes its
// default.
FiscalCloudStatus decode_fiscal_status(const nlohmann::json& answer);

// The shop's fiscal profile from the relay. A token that is not a cloud login is Unauthorized,
// without a request; a cloud error passes unchanged.
Result<FiscalCloudStatus, CloudError> fetch_fiscal_status(CloudClient& client, const FiscalCredential& credential);

class FbrRelayGateway final : public FiscalGateway {
 public:
  explicit FbrRelayGateway(std::shared_ptr<CloudClient> cloud) : cloud_(std::move(cloud)) {}

  std::string_view authority_name() const override { return "fbr"; }
  // The relay keeps each document's number: a document sent again is answered with it.
  bool resubmit_is_safe() const override { return true; }
  FiscalOutcome fiscal_submit(const FiscalCredential& credential, const FiscalDocument& document) const override;
  LookupOutcome fiscal_lookup(const FiscalCredential& credential, const FiscalDocument& document) const override;
  // Passes when the shop's stage lets documents go; the POS id plays no part at the relay.
  FiscalOutcome fiscal_stage_check(const FiscalCredential& credential, std::string_view pos_id) const override;
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential& credential) const override;

 private:
  std::shared_ptr<CloudClient> cloud_;
};

}  // namespace qiv
