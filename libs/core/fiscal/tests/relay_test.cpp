#include "libs/core/fiscal/relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "libs/test_support/cloud_stand_in.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using stand_in::ScriptedAnswer;

constexpr const char* kAnonKey = "anon-key-of-the-relay-tests";
// Serves both to script answers and to pick the relay's requests out of the recorded ones, so the
// two cannot drift apart.
constexpr const char* kRelay = "/functions/v1/fiscal_submit";
constexpr const char* kSignIn = "/auth/v1/token";

// Answers no value for every name, so nothing set on the machine that runs the tests reaches the
// HTTP agent.
const EnvLookup kNoEnvironment = [](const char*) { return std::optional<std::string>(); };

// The amounts agree with each other: 1'800 basis points of 10'000 are 1'800 of tax, and 10'000 +
// 1'800 give the total of 11'800. The discount of 100 is reported beside them and is not taken off
// that total.
FiscalLine panadol_line() {
  return {.product_name = "Panadol",
          .strength = "500mg",
          .generics = {"Paracetamol"},
          .product_key = "m-1",
          .pct_code = "3004.9099",
          .kind = "medicine",
          .qty_base = 2,
          .value_excl_tax = 10'000,
          .tax = 1'800,
          .tax_bps = 1'800,
          .discount = 100,
          .total = 11'800};
}

// A sale of two lines: one product of the catalogue, one of the shop's own without generics.
FiscalDocument sale() {
  // Covers the empty forms of a line: the missing kind goes out as null, the generics as an empty
  // list and the strength and code as empty strings. None of these members is left out of the
  // body.
  FiscalLine cotton{.product_name = "Cotton",
                    .strength = "",
                    .generics = {},
                    .product_key = "cotton|",
                    .pct_code = "",
                    .kind = std::nullopt,
                    .qty_base = 1,
                    .value_excl_tax = 10'000,
                    .tax = 1'800,
                    .tax_bps = 1'800,
                    .discount = 0,
                    .total = 11'800};
  // The header sums its two lines: total 11'800 + 11'800 = 23'600, tax 1'800 + 1'800 = 3'600,
  // discount 100 + 0 = 100. A change to a line has to be carried into these sums and into
  // kSaleBody.
  return {.doc_id = "S-1",
          .doc_no = "INV-2026-000001",
          .kind = DocKind::Sale,
          .created_at = 1'740'830'400'000,
          .total = 23'600,
          .tax = 3'600,
          .discount = 100,
          .payment = PaymentMode::Mixed,
          .original_doc_id = std::nullopt,
          .lines = {panadol_line(), cotton}};
}

// A return of one unit, tied to the sale above through original_doc_id. Its only line carries the
// same amounts as the header: 3'333 + 600 = 3'933.
FiscalDocument sale_return() {
  FiscalLine line = panadol_line();
  line.qty_base = 1;
  line.tax = 600;
  line.total = 3'933;
  line.value_excl_tax = 3'333;
  line.discount = 0;
  return {.doc_id = "R-1",
          .doc_no = "RET-2026-000001",
          .kind = DocKind::Return,
          .created_at = 1'740'830'500'000,
          .total = 3'933,
          .tax = 600,
          .discount = 0,
          .payment = PaymentMode::Cash,
          .original_doc_id = "S-1",
          .lines = {line}};
}

// Compared byte for byte, so the order of the members counts: they stand in alphabetical order
// without spaces, as nlohmann::json writes an object. Generics travel as "salt", the amounts get
// names ending in Paisa, and a sale without an original document sends null. The false in
// expectSandbox comes from the credential, not from the document.
const std::string kSaleBody =
    R"({"action":"submit","document":{"createdAt":1740830400000,"discountPaisa":100,"docId":"S-1",)"
    R"("docNo":"INV-2026-000001","docType":"sale","expectSandbox":false,"lines":[)"
    R"({"discountPaisa":100,"kind":"medicine","pctCode":"3004.9099","productKey":"m-1","productName":"Panadol",)"
    R"("qtyBase":2,"salt":["Paracetamol"],"strength":"500mg","taxBps":1800,"taxPaisa":1800,"totalPaisa":11800,)"
    R"("valueExclTaxPaisa":10000},)"
    R"({"discountPaisa":0,"kind":null,"pctCode":"","productKey":"cotton|","productName":"Cotton","qtyBase":1,)"
    R"("salt":[],"strength":"","taxBps":1800,"taxPaisa":1800,"totalPaisa":11800,"valueExclTaxPaisa":10000}],)"
    R"("originalDocId":null,"payment":"Mixed","taxPaisa":3600,"totalPaisa":23600}})";

// Differs from the sale in what a return adds: originalDocId holds the sale's id, and
// expectSandbox is true because the test submits it with a sandbox credential.
const std::string kReturnBody =
    R"({"action":"submit","document":{"createdAt":1740830500000,"discountPaisa":0,"docId":"R-1",)"
    R"("docNo":"RET-2026-000001","docType":"return","expectSandbox":true,"lines":[)"
    R"({"discountPaisa":0,"kind":"medicine","pctCode":"3004.9099","productKey":"m-1","productName":"Panadol",)"
    R"("qtyBase":1,"salt":["Paracetamol"],"strength":"500mg","taxBps":1800,"taxPaisa":600,"totalPaisa":3933,)"
    R"("valueExclTaxPaisa":3333}],"originalDocId":"S-1","payment":"Cash","taxPaisa":600,"totalPaisa":3933}})";

// Text for failure messages. The kind appears as its integer value, and the bars keep empty fields
// visible, so an empty code can be told from an empty message.
std::string show(const FiscalOutcome& o) {
  return std::to_string(static_cast<int>(o.kind)) + " [" + o.fiscal_invoice_no + "|" + o.qr_payload + "|" + o.code +
         "|" + o.message + "]";
}

// GoogleTest builds a new fixture for each test, so recorded requests, issued numbers and the
// cached token never pass from one test to the next. Within a test they do persist, and some tests
// rely on that.
class FiscalRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { cloud_.add_login(login_.store_id, login_.email, login_.password, login_.device_id); }

  std::shared_ptr<CloudClient> make_client(std::string url) {
    CloudAgentOptions options{.env = kNoEnvironment,
                              .extra_ca_file = cloud_.ca_file().string(),
                              .connect_timeout = 5s,
                              .exchange_timeout = 20s};
    return std::make_shared<CloudClient>(CloudConfig{std::move(url), kAnonKey}, new_cloud_http_agent(options));
  }

  // Serializes login_ anew at each call, so a test that changes login_ gets a different credential
  // from then on; the stage check test uses this for its refused sign-in.
  FiscalCredential credential(bool sandbox = false) const {
    return {SecretString(serialize_device_credentials(login_)), sandbox};
  }
  // Takes the text as it is, which lets a test pass a secret that is no serialized login.
  static FiscalCredential token(std::string text) { return {SecretString(std::move(text)), false}; }

  std::vector<stand_in::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<stand_in::RecordedRequest> found;
    for (auto& r : cloud_.requests()) {
      if (r.path == path) found.push_back(std::move(r));
    }
    return found;
  }
  // The body of the last request to the relay.
  std::string last_relay_body() const {
    auto sent = requests_to(kRelay);
    // With no request sent this gives an empty string, so the comparison in the test fails with a
    // readable difference; back() on an empty vector would be undefined.
    return sent.empty() ? std::string() : sent.back().body;
  }
  void script(const std::vector<ScriptedAnswer>& answers) const { cloud_.script(kRelay, answers); }

  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  DeviceCredentials login_{"device-1", "till@stand-in.test", "pw-of-the-relay", "store-1"};
  std::shared_ptr<CloudClient> client_ = make_client(cloud_.base_url());
  FbrRelayGateway gateway_{client_};
};

TEST_F(FiscalRelayTest, SubmitSendsTheDocumentAsTheRelayReadsItAndSignsInOnce) {
  FiscalOutcome first = gateway_.fiscal_submit(credential(false), sale());
  EXPECT_EQ(last_relay_body(), kSaleBody);
  FiscalOutcome of_return = gateway_.fiscal_submit(credential(true), sale_return());
  EXPECT_EQ(last_relay_body(), kReturnBody);

  ASSERT_EQ(first.kind, FiscalOutcome::Kind::Accepted) << show(first);
  EXPECT_FALSE(first.fiscal_invoice_no.empty());
  // The relay answers one number and no separate QR text, so the number fills both fields.
  EXPECT_EQ(first.qr_payload, first.fiscal_invoice_no);
  ASSERT_EQ(of_return.kind, FiscalOutcome::Kind::Accepted) << show(of_return);
  EXPECT_NE(of_return.fiscal_invoice_no, first.fiscal_invoice_no);
  // A lost answer may be resent: the relay answers the number it gave the first time.
  EXPECT_EQ(gateway_.fiscal_submit(credential(false), sale()), first);

  // Three submits, with both sandbox settings, share the token of a single sign-in.
  EXPECT_EQ(requests_to(kSignIn).size(), 1u);
  for (const auto& r : requests_to(kRelay)) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("apikey"), kAnonKey);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The login travels only in the sign-in, never to the relay.
    EXPECT_EQ(r.body.find(login_.password), std::string::npos);
  }
}

TEST_F(FiscalRelayTest, ProductTextThatJsonMustEscapeOrThatIsNotUtf8StillGoesOut) {
  FiscalDocument doc = sale();
  // The line feed has to be escaped in JSON, as has the quote, while U+2028 may stand in a JSON
  // string as it is.
  doc.lines[0].product_name = "Pan\"adol\n\xE2\x80\xA8";  // a quote, a line feed, U+2028
  // Neither 0xFF nor 0xFE can occur in UTF-8. By default nlohmann::json throws when it writes such
  // a string, so the text has to be repaired or the sale could not be sent at all.
  doc.lines[1].product_name = "Cot\xFF\xFEton";            // bytes of another system's encoding
  FiscalOutcome outcome = gateway_.fiscal_submit(credential(), doc);
  EXPECT_EQ(outcome.kind, FiscalOutcome::Kind::Accepted) << show(outcome);

  std::string body = last_relay_body();
  // The first piece is a raw literal, so its backslashes are the very ones expected in the body.
  // The second piece is an ordinary literal and stands for the three unescaped bytes of U+2028 and
  // the closing quote.
  EXPECT_NE(body.find(R"("productName":"Pan\"adol\n)" "\xE2\x80\xA8\""), std::string::npos) << body;
  // Checked ahead of parse(), which would throw on a malformed body and hide the text printed
  // here.
  ASSERT_TRUE(Json::accept(body)) << body;
  Json sent = Json::parse(body);
  EXPECT_EQ(sent["document"]["lines"][0]["productName"], "Pan\"adol\n\xE2\x80\xA8");
  // Each bad byte becomes one U+FFFD (EF BF BD), two in all, and the letters around them stay.
  EXPECT_EQ(sent["document"]["lines"][1]["productName"], "Cot\xEF\xBF\xBD\xEF\xBF\xBDton");
}

// Pins how a 200 is read: the kind inside "result" picks the outcome, and whatever cannot be
// recognized ends as outcome unknown, never as accepted or rejected.
TEST_F(FiscalRelayTest, SubmitReadsEachRelayAnswer) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    FiscalOutcome expected;
  };
  // Used when the body is an object but holds no known kind under "result"; the sentence below is
  // for a body that is no object at all.
  const std::string unknown = "The cloud gave an answer this version does not know";
  const std::string not_an_object = "cloud error: the fiscal relay answer is not an object";
  // A text that is missing or of another type takes its default, while an empty text is kept. So a
  // code of "" stays "" but a null one becomes UNKNOWN, and an auth message of "" stays empty. An
  // accepted answer without a usable number is still accepted, with empty fields. The kinds busy,
  // stage_changed and not_ready all mean not delivered and have fixed sentences; the message sent
  // with busy is dropped.
  const std::vector<Case> cases = {
      {"accepted", ScriptedAnswer::json(200, {{"result", {{"kind", "accepted"}, {"fbrInvoiceNo", "N-7"}}}}),
       FiscalOutcome::accepted("N-7", "N-7")},
      {"accepted without a number", ScriptedAnswer::json(200, {{"result", {{"kind", "accepted"}}}}),
       FiscalOutcome::accepted("", "")},
      {"accepted with a number that is no text",
       ScriptedAnswer::json(200, {{"result", {{"kind", "accepted"}, {"fbrInvoiceNo", 7}}}}),
       FiscalOutcome::accepted("", "")},
      {"rejected", ScriptedAnswer::json(200, {{"result", {{"kind", "rejected"}, {"code", "E01"}, {"message", "bad"}}}}),
       FiscalOutcome::rejected("E01", "bad")},
      {"rejected, empty code and a number as message",
       ScriptedAnswer::json(200, {{"result", {{"kind", "rejected"}, {"code", ""}, {"message", 5}}}}),
       FiscalOutcome::rejected("", "PRAL rejected the document")},
      {"rejected, nothing else", ScriptedAnswer::json(200, {{"result", {{"kind", "rejected"}, {"code", nullptr}}}}),
       FiscalOutcome::rejected("UNKNOWN", "PRAL rejected the document")},
      {"auth", ScriptedAnswer::json(200, {{"result", {{"kind", "auth"}}}}),
       FiscalOutcome::auth_problem("The PRAL token needs KELVO")},
      {"auth with an empty message", ScriptedAnswer::json(200, {{"result", {{"kind", "auth"}, {"message", ""}}}}),
       FiscalOutcome::auth_problem("")},
      {"not delivered", ScriptedAnswer::json(200, {{"result", {{"kind", "not_delivered"}}}}),
       FiscalOutcome::not_delivered("The relay could not be reached")},
      {"not delivered, its message",
       ScriptedAnswer::json(200, {{"result", {{"kind", "not_delivered"}, {"message", "PRAL down"}}}}),
       FiscalOutcome::not_delivered("PRAL down")},
      {"unknown", ScriptedAnswer::json(200, {{"result", {{"kind", "unknown"}}}}),
       FiscalOutcome::outcome_unknown("The outcome is unknown")},
      {"busy", ScriptedAnswer::json(200, {{"result", {{"kind", "busy"}, {"message", "ignored"}}}}),
       FiscalOutcome::not_delivered("The cloud is still sending this document; try again")},
      {"stage changed", ScriptedAnswer::json(200, {{"result", {{"kind", "stage_changed"}}}}),
       FiscalOutcome::not_delivered("The FBR stage changed; the shop will refresh it")},
      {"not ready", ScriptedAnswer::json(200, {{"result", {{"kind", "not_ready"}}}}),
       FiscalOutcome::not_delivered("FBR reporting is not set up for this shop yet")},
      {"a kind in another case", ScriptedAnswer::json(200, {{"result", {{"kind", "Accepted"}}}}),
       FiscalOutcome::outcome_unknown(unknown)},
      {"a kind without its result", ScriptedAnswer::json(200, {{"kind", "accepted"}}),
       FiscalOutcome::outcome_unknown(unknown)},
      {"a result that is no object", ScriptedAnswer::json(200, {{"result", "accepted"}}),
       FiscalOutcome::outcome_unknown(unknown)},
      {"a kind that is no text", ScriptedAnswer::json(200, {{"result", {{"kind", 1}}}}),
       FiscalOutcome::outcome_unknown(unknown)},
      {"a kind of a later version", ScriptedAnswer::json(200, {{"result", {{"kind", "queued"}}}}),
       FiscalOutcome::outcome_unknown(unknown)},
      // A 200 that is no answer of the relay's (a portal's page, nothing, text): the document may
      // have gone or not, and the relay's own words are not there to say which.
      {"plain text", ScriptedAnswer::raw(200, "accepted"), FiscalOutcome::outcome_unknown(not_an_object)},
      {"an HTML page", ScriptedAnswer::portal_page(), FiscalOutcome::outcome_unknown(not_an_object)},
      {"an empty body", ScriptedAnswer::empty(200), FiscalOutcome::outcome_unknown(not_an_object)},
      {"an array", ScriptedAnswer::json(200, Json::array({1})), FiscalOutcome::outcome_unknown(not_an_object)},
  };
  for (const Case& c : cases) {
    // The same sale can be sent for every case because the scripted answer takes the place of the
    // relay's own, which would repeat the first number.
    script({c.answer});
    FiscalOutcome got = gateway_.fiscal_submit(credential(), sale());
    EXPECT_EQ(got, c.expected) << c.what << ": " << show(got);
  }
}

// Separates the failures by what they say about the document: a refused login or a replaced
// computer is an auth problem, another HTTP error leaves the outcome unknown, and only a missing
// answer counts as not delivered.
TEST_F(FiscalRelayTest, SubmitTurnsCloudFailuresIntoOutcomes) {
  // Without this first submit, the first case below would also need a sign-in before its call, and
  // its count of 3 would be off by one.
  ASSERT_EQ(gateway_.fiscal_submit(credential(), sale()).kind, FiscalOutcome::Kind::Accepted);  // a cached token

  struct Case {
    const char* what;
    std::vector<ScriptedAnswer> answers;
    FiscalOutcome expected;
    std::size_t requests;  // relay and sign-in requests it took
  };
  // The device code is compared exactly, so its lower-case form falls through to the general HTTP
  // error. A plain text body is shown with its quotes, as in "boom", whereas a message member is
  // shown bare.
  const std::vector<Case> cases = {
      {"401 twice: the call, one sign-in, the repeat",
       {ScriptedAnswer::json(401, {{"message", "expired"}}).times(2)},
       FiscalOutcome::auth_problem("the cloud did not accept this computer's sign-in"),
       3},
      {"403 DEVICE_INACTIVE",
       {ScriptedAnswer::json(403, {{"error", "DEVICE_INACTIVE"}, {"message", "replaced"}})},
       FiscalOutcome::auth_problem("another computer is now linked to this store's cloud backup"),
       1},
      {"403 with the code in lower case",
       {ScriptedAnswer::json(403, {{"error", "device_inactive"}, {"message", "replaced"}})},
       FiscalOutcome::outcome_unknown("cloud error: HTTP 403: replaced"),
       1},
      {"422", {ScriptedAnswer::json(422, {{"message", "bad document"}})},
       FiscalOutcome::outcome_unknown("the cloud rejected the data: bad document"), 1},
      {"500", {ScriptedAnswer::raw(500, "boom")}, FiscalOutcome::outcome_unknown("cloud error: HTTP 500: \"boom\""),
       1},
  };
  for (const Case& c : cases) {
    // The count below covers every request on record, so those of the earlier cases have to go
    // first. The client keeps its token across this, which is why a 403 takes just one request.
    cloud_.reset();
    script(c.answers);
    FiscalOutcome got = gateway_.fiscal_submit(credential(), sale());
    EXPECT_EQ(got, c.expected) << c.what << ": " << show(got);
    EXPECT_EQ(cloud_.requests().size(), c.requests) << c.what;
  }

  // No answer: the document did not arrive, and a sentence of ours says why; it is what the
  // row keeps as its error.
  script({ScriptedAnswer::dropped()});
  EXPECT_EQ(gateway_.fiscal_submit(credential(), sale()),
            FiscalOutcome::not_delivered("the connection closed before the answer came"));
  // This client has no token yet, so there is nothing it can send without a connection. The
  // outcome is the bare sentence; the stage check puts "offline: " before the same one.
  FbrRelayGateway nowhere(make_client(stand_in::refused_url()));
  EXPECT_EQ(nowhere.fiscal_submit(credential(), sale()),
            FiscalOutcome::not_delivered("no connection could be made to the cloud"));
}

// A secret that is no login is turned down before any network use, and each operation reports that
// in its own way.
TEST_F(FiscalRelayTest, ATokenThatIsNoCloudLoginSendsNothing) {
  // Four ways to be no login: text that is not JSON, an object without a password, one that names
  // the password twice, and nothing at all. The doubled member matters because a plain JSON parse
  // would quietly keep one of the two values.
  for (const char* text : {"abc", R"({"deviceId":"d","email":"e","storeId":"s"})",
                           R"({"deviceId":"d","email":"e","password":"p","password":"q","storeId":"s"})", ""}) {
    EXPECT_EQ(gateway_.fiscal_submit(token(text), sale()),
              FiscalOutcome::not_delivered("This computer is not linked to KELVO for FBR reporting"))
        << text;
    // Failed rather than not found, because the relay was never asked about the document.
    EXPECT_EQ(gateway_.fiscal_lookup(token(text), sale()), LookupOutcome::failed()) << text;
    EXPECT_EQ(gateway_.fiscal_stage_check(token(text), "POS-1"),
              FiscalOutcome::auth_problem("This computer is not linked to KELVO"))
        << text;
    EXPECT_FALSE(gateway_.fiscal_status(token(text))) << text;
    // The function beneath the gateway gives Unauthorized here, where fiscal_status() only shows
    // that there is no status.
    auto fetched = fetch_fiscal_status(*client_, token(text));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().kind, CloudError::Kind::Unauthorized);
  }
  // Covers sign-ins as well as relay calls, for all four texts.
  EXPECT_TRUE(cloud_.requests().empty());

  // Members in another order, and one the login does not have, still make a login.
  std::string reordered =
      R"({"storeId":"store-1","password":"pw-of-the-relay","extra":1,"email":"till@stand-in.test","deviceId":"device-1"})";
  auto login = parse_relay_credentials(token(reordered));
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(login->email, login_.email);
  EXPECT_EQ(login->password, login_.password);
}

TEST_F(FiscalRelayTest, LookupFindsTheFirstTextNumberOfTheDocument) {
  FiscalOutcome sent = gateway_.fiscal_submit(credential(), sale_return());
  ASSERT_EQ(sent.kind, FiscalOutcome::Kind::Accepted) << show(sent);
  EXPECT_EQ(gateway_.fiscal_lookup(credential(), sale_return()),
            LookupOutcome::found(sent.fiscal_invoice_no, sent.fiscal_invoice_no));
  EXPECT_EQ(last_relay_body(), R"({"action":"lookup","docs":[{"docId":"R-1","docType":"return"}]})");
  // The answer is about this document, not about an empty relay: the return sent above is on
  // record there.
  EXPECT_EQ(gateway_.fiscal_lookup(credential(), sale()), LookupOutcome::not_found());  // never sent
  EXPECT_EQ(last_relay_body(), R"({"action":"lookup","docs":[{"docId":"S-1","docType":"sale"}]})");

  struct Case {
    const char* what;
    ScriptedAnswer answer;
    LookupOutcome expected;
  };
  // An entry counts when its docId matches and its number is text. In the first case the 7 is
  // passed over and the search goes on to "N". The entries carry no docType, so none is needed for
  // a match. An object without a usable list still means not found, while an HTTP error, a lost
  // answer or a body that is no object means failed.
  const std::vector<Case> cases = {
      {"a number that is no text, then a text one",
       ScriptedAnswer::json(200, {{"found", Json::array({{{"docId", "S-1"}, {"fbrInvoiceNo", 7}},
                                                         {{"docId", "S-1"}, {"fbrInvoiceNo", "N"}}})}}),
       LookupOutcome::found("N", "N")},
      {"another document's number",
       ScriptedAnswer::json(200, {{"found", Json::array({{{"docId", "S-2"}, {"fbrInvoiceNo", "N2"}}})}}),
       LookupOutcome::not_found()},
      {"an empty list", ScriptedAnswer::json(200, {{"found", Json::array()}}), LookupOutcome::not_found()},
      {"found an object", ScriptedAnswer::json(200, {{"found", Json::object()}}), LookupOutcome::not_found()},
      {"nothing", ScriptedAnswer::json(200, Json::object()), LookupOutcome::not_found()},
      // A page in place of the relay's answer says nothing of the document: not "not found".
      {"plain text", ScriptedAnswer::raw(200, "found"), LookupOutcome::failed()},
      {"an HTML page", ScriptedAnswer::portal_page(), LookupOutcome::failed()},
      {"an empty body", ScriptedAnswer::empty(200), LookupOutcome::failed()},
      {"500", ScriptedAnswer::json(500, {{"message", "boom"}}), LookupOutcome::failed()},
      {"no answer", ScriptedAnswer::dropped(), LookupOutcome::failed()},
  };
  for (const Case& c : cases) {
    script({c.answer});
    EXPECT_EQ(gateway_.fiscal_lookup(credential(), sale()), c.expected) << c.what;
  }
}

// Checks the decoder alone on literal JSON first, then the whole way through the relay, where an
// answer can also fail to be a profile.
TEST_F(FiscalRelayTest, StatusReadsEachMemberOrTakesItsDefault) {
  struct Case {
    const char* answer;
    // The members are compared as text in the order the record is written, which is not
    // alphabetical.
    const char* expected;  // as the status record is written
  };
  // Each member falls back on its own, so one of the wrong type does not spoil the rest. The
  // version has to be a JSON integer that fits a signed 64-bit number: 9223372036854775807 is
  // kept, one more gives 0, and 3.0 gives 0 because it is parsed as a floating-point value.
  // Negative versions and unknown or empty stage texts are kept as they come.
  const std::vector<Case> cases = {
      {"{}",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"stage":"live","sandbox":true,"needsKelvo":true,"rulebookVersion":12,"softwareRegistrationNo":"SRN-1"})",
       R"({"stage":"live","sandbox":true,"needsKelvo":true,"rulebookVersion":12,"softwareRegistrationNo":"SRN-1"})"},
      {R"({"rulebookVersion":3.5})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"rulebookVersion":-2,"softwareRegistrationNo":""})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":-2,"softwareRegistrationNo":""})"},
      {R"({"rulebookVersion":3.0})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"rulebookVersion":"4"})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"rulebookVersion":9223372036854775808})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"rulebookVersion":9223372036854775807})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":9223372036854775807,"softwareRegistrationNo":null})"},
      {R"({"stage":7,"sandbox":"true","needsKelvo":1,"softwareRegistrationNo":5})",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"stage":""})",
       R"({"stage":"","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {R"({"stage":"Live"})",
       R"({"stage":"Live","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
      {"[]",
       R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})"},
  };
  for (const Case& c : cases) {
    // The decoder turns even an array into the defaults. Refusing a body that is no object is
    // therefore left to the fetch, as the page cases further down show.
    EXPECT_EQ(fiscal_status_json(decode_fiscal_status(Json::parse(c.answer))).dump(), c.expected) << c.answer;
  }

  // Through the relay: the request and the profile it answers.
  cloud_.call("setFiscalProfile", Json::array({{{"stage", "sandbox"}, {"sandbox", true}, {"rulebookVersion", 4}}}));
  auto status = gateway_.fiscal_status(credential());
  ASSERT_TRUE(status);
  // The profile was set without needsKelvo and a registration number, and they come out as false
  // and null.
  EXPECT_EQ(fiscal_status_json(*status).dump(),
            R"({"stage":"sandbox","sandbox":true,"needsKelvo":false,"rulebookVersion":4,"softwareRegistrationNo":null})");
  EXPECT_EQ(last_relay_body(), R"({"action":"status"})");

  script({ScriptedAnswer::json(500, {{"message", "boom"}})});
  EXPECT_FALSE(gateway_.fiscal_status(credential()));
  // A page in place of the relay's answer is no profile: none, not the default one (which would
  // turn the sandbox off).
  for (const ScriptedAnswer& page : {ScriptedAnswer::portal_page(), ScriptedAnswer::empty(200)}) {
    script({page});
    EXPECT_FALSE(gateway_.fiscal_status(credential()));
  }
  script({ScriptedAnswer::portal_page()});
  // Unlike fiscal_status(), the stage check passes on the reason why no profile could be read.
  EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"),
            FiscalOutcome::not_delivered("cloud error: the fiscal relay answer is not an object"));
  script({ScriptedAnswer::json(422, {{"message", "no"}})});
  // A 422 arrives as BadRows with the relay's bare message; the words "the cloud rejected the
  // data" seen in a submit are added later.
  auto refused = fetch_fiscal_status(*client_, credential());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, CloudError::Kind::BadRows);
  EXPECT_EQ(refused.error().text, "no");
}

TEST_F(FiscalRelayTest, StageCheckPassesOnlyAStageThatLetsDocumentsGo) {
  struct Case {
    Json profile;
    FiscalOutcome expected;
  };
  // A pass is written as an acceptance with empty fields, because no document was sent that could
  // have a number.
  const FiscalOutcome passed = FiscalOutcome::accepted("", "");
  const FiscalOutcome not_set_up = FiscalOutcome::auth_problem("FBR reporting is not set up yet");
  // Just three stages pass, compared exactly, so "Live" does not. needsKelvo does not hold back a
  // live shop, and an empty profile takes the default stage not_started and is refused.
  const std::vector<Case> cases = {
      {{{"stage", "tests_passed"}}, passed},
      {{{"stage", "sandbox"}}, passed},
      {{{"stage", "live"}, {"needsKelvo", true}}, passed},
      {{{"stage", "not_started"}}, not_set_up},
      {{{"stage", ""}}, not_set_up},
      {{{"stage", "Live"}}, not_set_up},
      {Json::object(), not_set_up},
  };
  for (const Case& c : cases) {
    cloud_.call("setFiscalProfile", Json::array({c.profile}));
    EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"), c.expected) << c.profile.dump();
  }
  EXPECT_EQ(last_relay_body(), R"({"action":"status"})");  // the POS id is not sent

  // Two answers are needed: after the first 401 the client signs in again and repeats the call,
  // and only the second one is final.
  script({ScriptedAnswer::json(401, {{"message", "expired"}}).times(2)});
  EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"),
            FiscalOutcome::auth_problem("This computer is not linked to KELVO"));
  // Here a replaced computer is not delivered, while the same 403 is an auth problem for a submit.
  script({ScriptedAnswer::json(403, {{"error", "DEVICE_INACTIVE"}})});
  EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"),
            FiscalOutcome::not_delivered("another computer is now linked to this store's cloud backup"));
  script({ScriptedAnswer::json(500, {{"message", "boom"}})});
  EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"),
            FiscalOutcome::not_delivered("cloud error: HTTP 500: boom"));

  // A refused sign-in is the same as a token the cloud no longer knows.
  login_.email = "unknown@stand-in.test";
  // credential() now holds another login, so the cached token does not serve and a new sign-in is
  // tried and refused.
  EXPECT_EQ(gateway_.fiscal_stage_check(credential(), "POS-1"),
            FiscalOutcome::auth_problem("This computer is not linked to KELVO"));

  FbrRelayGateway nowhere(make_client(stand_in::refused_url()));
  FiscalOutcome offline = nowhere.fiscal_stage_check(credential(), "POS-1");
  EXPECT_EQ(offline, FiscalOutcome::not_delivered("offline: no connection could be made to the cloud"));
}

}  // namespace
}  // namespace qiv
