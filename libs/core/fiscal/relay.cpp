/*
 * Carries fiscal documents to the relay and turns what comes back into the outcomes the queue
 * works with. Each request first reads the cloud login out of the credential's token, then builds
 * a JSON body, makes one call_fiscal_relay and decodes the answer. A submit passes through two
 * steps, first from JSON to RelayResult and then from RelayResult to FiscalOutcome, while a cloud
 * error has its own mapping. The distinction kept throughout is between a document that surely did
 * not arrive and one whose fate is unknown. Nothing is remembered between calls; the gateway
 * methods share only the cloud client.
 */
#include "libs/core/fiscal/relay.h"

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/records/json.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNotLinkedForFbr = "This computer is not linked to KELVO for FBR reporting";
constexpr std::string_view kNotLinked = "This computer is not linked to KELVO";
constexpr std::string_view kNotSetUp = "FBR reporting is not set up yet";
constexpr std::string_view kUnknownAnswer = "The cloud gave an answer this version does not know";

// Submit and lookup both take the word from here, so the relay is asked about a document under the
// same type it was sent with. The relay's word is "return", while the queue's rows say
// "sale_return".
const char* doc_type_word(DocKind kind) { return kind == DocKind::Sale ? "sale" : "return"; }

const char* payment_word(PaymentMode mode) {
  switch (mode) {
    case PaymentMode::Cash: return "Cash";
    case PaymentMode::Card: return "Card";
    case PaymentMode::Mixed: return "Mixed";
    case PaymentMode::Credit: return "Credit";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new mode lacks its word.
  return "Credit";
}

// The member `name` of an object when it is a string (an empty one kept); none otherwise.
std::optional<std::string> text_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// True only for a JSON true: a missing member, null, 1 or the text "true" all read as false.
bool bool_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return false;
  auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Whether a shop at this stage may report documents; any other word, the empty one included,
// is a shop whose reporting is not set up.
bool stage_lets_documents_go(const FiscalCloudStatus& status) {
  return status.stage == "tests_passed" || status.stage == "sandbox" || status.stage == "live";
}

// Busy, StageChanged and NotReady become not_delivered with texts written here, because decoding
// leaves their message empty. The other failures pass on the message from the relay or its
// decoding fallback.
FiscalOutcome submit_outcome(const RelayResult& result) {
  switch (result.kind) {
    // The relay gives one number and no separate second text, so the number fills both arguments.
    case RelayResult::Kind::Accepted: return FiscalOutcome::accepted(result.fbr_invoice_no, result.fbr_invoice_no);
    case RelayResult::Kind::Rejected: return FiscalOutcome::rejected(result.code, result.message);
    case RelayResult::Kind::Auth: return FiscalOutcome::auth_problem(result.message);
    case RelayResult::Kind::NotDelivered: return FiscalOutcome::not_delivered(result.message);
    case RelayResult::Kind::Unknown: return FiscalOutcome::outcome_unknown(result.message);
    case RelayResult::Kind::Busy:
      return FiscalOutcome::not_delivered("The cloud is still sending this document; try again");
    case RelayResult::Kind::StageChanged:
      // Recording looks for "stage changed" to refresh the shop's status early.
      return FiscalOutcome::not_delivered("The FBR stage changed; the shop will refresh it");
    case RelayResult::Kind::NotReady:
      return FiscalOutcome::not_delivered("FBR reporting is not set up for this shop yet");
  }
  // Only a kind outside the enum gets here. It counts as unknown, not as undelivered, since
  // nothing shows that the document stayed behind.
  return FiscalOutcome::outcome_unknown(std::string(kUnknownAnswer));
}

// A submit that got no answer: whether the document may have arrived decides the outcome.
FiscalOutcome submit_outcome(const CloudError& error) {
  switch (error.kind) {
    case CloudError::Kind::Offline: return FiscalOutcome::not_delivered(error.text);
    case CloudError::Kind::Unauthorized:
    case CloudError::Kind::DeviceInactive: return FiscalOutcome::auth_problem(describe_cloud_error(error));
    // Every other error may have struck after the request left, so the document must not be
    // reported as undelivered.
    default: return FiscalOutcome::outcome_unknown(describe_cloud_error(error));
  }
}

}  // namespace

// nlohmann::json keeps object keys sorted, so the sent order does not depend on the order of these
// assignments. Amounts are copied as they stand in the line; nothing is recomputed or rounded.
Json build_relay_line(const FiscalLine& line) {
  Json j = Json::object();
  j["discountPaisa"] = line.discount;
  j["kind"] = or_null(line.kind);
  j["pctCode"] = line.pct_code;
  j["productKey"] = line.product_key;
  j["productName"] = line.product_name;
  j["qtyBase"] = line.qty_base;
  j["salt"] = Json(line.generics);
  j["strength"] = line.strength;
  j["taxBps"] = line.tax_bps;
  j["taxPaisa"] = line.tax;
  j["totalPaisa"] = line.total;
  j["valueExclTaxPaisa"] = line.value_excl_tax;
  return j;
}

Json build_relay_document(const FiscalDocument& document, bool sandbox) {
  Json lines = Json::array();
  // The lines keep the document's own order.
  for (const FiscalLine& line : document.lines) lines.push_back(build_relay_line(line));
  Json j = Json::object();
  j["createdAt"] = document.created_at;
  j["discountPaisa"] = document.discount;
  j["docId"] = document.doc_id;
  j["docNo"] = document.doc_no;
  j["docType"] = doc_type_word(document.kind);
  j["expectSandbox"] = sandbox;
  j["lines"] = std::move(lines);
  j["originalDocId"] = or_null(document.original_doc_id);
  j["payment"] = payment_word(document.payment);
  j["taxPaisa"] = document.tax;
  j["totalPaisa"] = document.total;
  return j;
}

// Each caller reports a failure in its own terms: a submit returns this outcome as it is, a lookup
// answers failed, and the status fetch answers Unauthorized.
Result<DeviceCredentials, FiscalOutcome> parse_relay_credentials(const FiscalCredential& credential) {
  auto login = read_secret_record_text(credential.token.view(), &read_device_credentials);
  // The reader's description would quote the token: only the outcome leaves here.
  if (!login.ok()) return err(FiscalOutcome::not_delivered(std::string(kNotLinkedForFbr)));
  return std::move(login).value();
}

// Expects an object holding "result", itself an object with a text "kind"; any other shape is
// Unknown. For example, {"result":{"kind":"rejected","message":"Bad rate"}} gives Rejected with
// code "UNKNOWN" and message "Bad rate".
RelayResult decode_relay_result(const Json& answer) {
  const RelayResult unknown{RelayResult::Kind::Unknown, {}, {}, std::string(kUnknownAnswer)};
  if (!answer.is_object()) return unknown;
  auto r = answer.find("result");
  if (r == answer.end() || !r->is_object()) return unknown;
  const Json& result = *r;
  std::optional<std::string> kind = text_member(result, "kind");
  if (!kind) return unknown;
  // The fallback stands in for a member that is missing or not text; an empty text from the relay
  // is kept.
  auto text = [&](std::string_view name, std::string_view fallback) {
    return text_member(result, name).value_or(std::string(fallback));
  };
  if (*kind == "accepted") return {RelayResult::Kind::Accepted, text("fbrInvoiceNo", ""), {}, {}};
  if (*kind == "rejected") {
    return {RelayResult::Kind::Rejected, {}, text("code", "UNKNOWN"), text("message", "PRAL rejected the document")};
  }
  if (*kind == "auth") return {RelayResult::Kind::Auth, {}, {}, text("message", "The PRAL token needs KELVO")};
  if (*kind == "not_delivered") {
    return {RelayResult::Kind::NotDelivered, {}, {}, text("message", "The relay could not be reached")};
  }
  if (*kind == "unknown") return {RelayResult::Kind::Unknown, {}, {}, text("message", "The outcome is unknown")};
  if (*kind == "busy") return {RelayResult::Kind::Busy, {}, {}, {}};
  if (*kind == "stage_changed") return {RelayResult::Kind::StageChanged, {}, {}, {}};
  if (*kind == "not_ready") return {RelayResult::Kind::NotReady, {}, {}, {}};
  return unknown;
}

FiscalCloudStatus decode_fiscal_status(const Json& answer) {
  FiscalCloudStatus status;
  // The default stage is not among those stage_lets_documents_go accepts, so an answer without a
  // stage never opens reporting.
  status.stage = text_member(answer, "stage").value_or("not_started");
  status.sandbox = bool_member(answer, "sandbox");
  status.needs_kelvo = bool_member(answer, "needsKelvo");
  status.rulebook_version = json_i64_member(answer, "rulebookVersion").value_or(0);
  status.software_registration_no = text_member(answer, "softwareRegistrationNo");
  return status;
}

Result<FiscalCloudStatus, CloudError> fetch_fiscal_status(CloudClient& client, const FiscalCredential& credential) {
  auto login = parse_relay_credentials(credential);
  // The outcome's text is dropped here; fiscal_stage_check recognises the Unauthorized kind and
  // words the problem itself.
  if (!login.ok()) return err(CloudError::unauthorized());
  auto answer = call_fiscal_relay(client, login.value(), "status", Json::object());
  if (!answer.ok()) return err(std::move(answer).error());
  return decode_fiscal_status(answer.value());
}

FiscalOutcome FbrRelayGateway::fiscal_submit(const FiscalCredential& credential,
                                             const FiscalDocument& document) const {
  auto login = parse_relay_credentials(credential);
  if (!login.ok()) return std::move(login).error();
  Json request = Json::object();
  request["document"] = build_relay_document(document, credential.sandbox);
  auto answer = call_fiscal_relay(*cloud_, login.value(), "submit", request);
  // The overload for CloudError decides here; the one for RelayResult runs only when the relay has
  // answered.
  if (!answer.ok()) return submit_outcome(answer.error());
  return submit_outcome(decode_relay_result(answer.value()));
}

// Answers failed when the question could not be asked or the call brought an error, and not_found
// when an answer came but held no usable entry for this document.
LookupOutcome FbrRelayGateway::fiscal_lookup(const FiscalCredential& credential,
                                             const FiscalDocument& document) const {
  auto login = parse_relay_credentials(credential);
  if (!login.ok()) return LookupOutcome::failed();
  Json doc = Json::object();
  doc["docId"] = document.doc_id;
  doc["docType"] = doc_type_word(document.kind);
  Json request = Json::object();
  // Json::array keeps the single object inside a list, which is the form "docs" is sent in.
  request["docs"] = Json::array({std::move(doc)});
  auto answer = call_fiscal_relay(*cloud_, login.value(), "lookup", request);
  if (!answer.ok()) return LookupOutcome::failed();
  const Json& body = answer.value();
  if (!body.is_object()) return LookupOutcome::not_found();
  auto found = body.find("found");
  if (found == body.end() || !found->is_array()) return LookupOutcome::not_found();
  for (const Json& element : *found) {
    // An element without a text "docId" yields no value, which compares unequal to any id, so it
    // is skipped too.
    if (text_member(element, "docId") != document.doc_id) continue;
    // An entry for this document without a usable number says nothing; a later one may.
    if (auto number = text_member(element, "fbrInvoiceNo")) return LookupOutcome::found(*number, *number);
  }
  return LookupOutcome::not_found();
}

FiscalOutcome FbrRelayGateway::fiscal_stage_check(const FiscalCredential& credential, std::string_view) const {
  auto status = fetch_fiscal_status(*cloud_, credential);
  if (!status.ok()) {
    // Covers both a token that holds no cloud login and an Unauthorized error from the call
    // itself.
    if (status.error().kind == CloudError::Kind::Unauthorized) {
      return FiscalOutcome::auth_problem(std::string(kNotLinked));
    }
    return FiscalOutcome::not_delivered(describe_cloud_error(status.error()));
  }
  // No document is involved, so the accepted outcome carries neither number nor text.
  if (stage_lets_documents_go(status.value())) return FiscalOutcome::accepted({}, {});
  return FiscalOutcome::auth_problem(std::string(kNotSetUp));
}

std::optional<FiscalCloudStatus> FbrRelayGateway::fiscal_status(const FiscalCredential& credential) const {
  auto status = fetch_fiscal_status(*cloud_, credential);
  // The kind of error is lost here: a bad token and an unreachable cloud both read as no status.
  if (!status.ok()) return std::nullopt;
  return std::move(status).value();
}

}  // namespace qiv
