// FiscalGateway: the one way fiscal reporting reaches the tax authority. Setup builds one, the
// "fbr" relay gateway (relay.h), whenever a cloud configuration exists; the application
// state keeps it and the fiscal worker, the lookups, the status refresh and the connection test
// call it. A gateway is shared and immutable: its operations may run on several threads at
// once, each blocking until the authority's answer or the cloud client's time limits. None of
// them fails: every failure is an outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/records/fiscal.h"

namespace qiv {

// What became of one submission, or of a connection test.
struct FiscalOutcome {
  enum class Kind {
    Accepted,        // the authority took the document; a passed connection test leaves both texts empty
    Rejected,        // the authority refused the document
    AuthProblem,     // the shop's sign-in or registration must be fixed before anything is sent
    NotDelivered,    // the document did not reach the authority; it goes again later
    OutcomeUnknown,  // the document may or may not have reached the authority
  };

  Kind kind;
  std::string fiscal_invoice_no;  // Accepted
  std::string qr_payload;         // Accepted
  std::string code;               // Rejected
  std::string message;            // every kind but Accepted

  static FiscalOutcome accepted(std::string invoice_no, std::string qr) {
    return {Kind::Accepted, std::move(invoice_no), std::move(qr), {}, {}};
  }
  static FiscalOutcome rejected(std::string c, std::string m) {
    return {Kind::Rejected, {}, {}, std::move(c), std::move(m)};
  }
  static FiscalOutcome auth_problem(std::string m) { return {Kind::AuthProblem, {}, {}, {}, std::move(m)}; }
  static FiscalOutcome not_delivered(std::string m) { return {Kind::NotDelivered, {}, {}, {}, std::move(m)}; }
  static FiscalOutcome outcome_unknown(std::string m) { return {Kind::OutcomeUnknown, {}, {}, {}, std::move(m)}; }

  bool operator==(const FiscalOutcome&) const = default;
};

// Whether the authority already holds a document.
struct LookupOutcome {
  enum class Kind {
    Found,     // both texts hold the authority's number
    NotFound,
    Failed,    // the lookup could not be made; nothing is known
  };

  Kind kind;
  std::string fiscal_invoice_no;  // Found
  std::string qr_payload;         // Found

  static LookupOutcome found(std::string invoice_no, std::string qr) {
    return {Kind::Found, std::move(invoice_no), std::move(qr)};
  }
  static LookupOutcome not_found() { return {Kind::NotFound, {}, {}}; }
  static LookupOutcome failed() { return {Kind::Failed, {}, {}}; }

  bool operator==(const LookupOutcome&) const = default;
};

class FiscalGateway {
 public:
  virtual ~FiscalGateway() = default;

  // The authority code this gateway serves, the one a reporting store's `fiscal_authority` holds.
  virtual std::string_view authority_name() const = 0;
  // Whether a document whose answer was lost may simply be sent again without a duplicate at the
  // authority. The fiscal worker copies it into the database state when it starts.
  virtual bool resubmit_is_safe() const = 0;
  // Reports one document.
  virtual FiscalOutcome fiscal_submit(const FiscalCredential& credential, const FiscalDocument& document) const = 0;
  // Asks whether the authority already accepted the document.
  virtual LookupOutcome fiscal_lookup(const FiscalCredential& credential, const FiscalDocument& document) const = 0;
  // The connection test: whether documents could be reported now.
  virtual FiscalOutcome fiscal_stage_check(const FiscalCredential& credential, std::string_view pos_id) const = 0;
  // The shop's fiscal profile, or none when it could not be read.
  virtual std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential& credential) const = 0;
};

}  // namespace qiv
