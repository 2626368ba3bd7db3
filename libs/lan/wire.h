// The LAN protocol between a counter and its main PC, defined once for both ends: its fixed
// values (routes, headers, the body limit, the texts the server answers with), the reader and
// the writer of every record of wire_records.h, the Authorization header, the HTTP status of
// an error code, the server-time header and the port. The main PC's server and the counter's
// client use these and keep no copies of their own.
//
// Every route is a POST whose body is one JSON record. A reader takes the whole body through
// the platform's strict JSON reader (json_text.h) with kWireNestingLimit levels: white space
// may surround the record and nothing else may follow it, a key given twice at any level or a
// body that is not UTF-8 is refused, unknown members are ignored, and every listed member is
// required unless its record says otherwise. "Integer" means a number without fraction or
// exponent within the signed 64-bit range. A refusal is one description: the fault (for a
// member, its name) followed by " at line L column C"; the server answers it as
// lan_bad_request.
//
// A writer emits compact JSON, members in the order of wire_records.h, strings escaped by the
// JSON rules. The counter's writers (pair request, hello, query, batch, call) answer an error
// text when a text is not UTF-8, so nothing is sent in place of what the page asked; the hub's
// writers replace such bytes with U+FFFD and never fail, so an answer always goes out.
//
// Everything here is plain functions over their arguments; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/lan/lan_error.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"

namespace qiv {

// --- Fixed values ---

inline constexpr std::string_view kRoutePair = "/v1/pair";
inline constexpr std::string_view kRouteHello = "/v1/hello";
inline constexpr std::string_view kRouteQuery = "/v1/query";
inline constexpr std::string_view kRouteBatch = "/v1/batch";
inline constexpr std::string_view kRouteCall = "/v1/call";
inline constexpr std::string_view kRoutePing = "/v1/ping";

// Header names as written; HTTP compares names without regard to case.
inline constexpr std::string_view kHeaderAuthorization = "authorization";
inline constexpr std::string_view kHeaderContentType = "content-type";
inline constexpr std::string_view kHeaderServerTime = "x-qiv-server-time";
inline constexpr std::string_view kContentTypeJson = "application/json";
// The server's own plain answers (a body too long or cut short).
inline constexpr std::string_view kContentTypePlainText = "text/plain; charset=utf-8";

// The longest request body, in bytes; a longer one is answered 413 before anything else.
inline constexpr std::size_t kMaxBodyBytes = 8'388'608;
inline constexpr std::size_t kWireNestingLimit = 127;
// The ping's body both ways, and the answer of the ping route.
inline constexpr std::string_view kEmptyObjectBody = "{}";

// The plain answer to a body that cannot be read to its end: this, then the transport's
// description, or kBodyLengthLimit for a body over kMaxBodyBytes (413).
inline constexpr std::string_view kBodyBufferFailed = "Failed to buffer the request body: ";
inline constexpr std::string_view kBodyLengthLimit = "length limit exceeded";

// The error answers the server makes itself.
LanError lan_not_paired();                                   // LAN_NOT_PAIRED, 401
LanError lan_too_many_attempts();                            // LAN_TOO_MANY_ATTEMPTS, 429
LanError lan_bad_request(std::string_view description);      // LAN_BAD_REQUEST "bad request: {}"
LanError lan_could_not_finish(std::string_view description);  // IO_ERROR, the hub's worker failed

// The HTTP status of an error answer, from its code alone, compared exactly: 400, 401, 403,
// 409, 429 or 503 for the LAN codes that have one, 422 for every other code.
int lan_error_status(std::string_view code);

// --- Records ---

// A record read from a body, or the reader's description of the fault.
template <class T>
using WireRead = Result<T, std::string>;
// A request written by a counter, or why it cannot be sent.
using WireWrite = Result<std::string, std::string>;

// Counter to hub.
WireRead<PairRequest> parse_pair_request(std::string_view body);
WireRead<Hello> parse_hello(std::string_view body);
// `params` absent reads as []; present, it must be an array (null is refused).
WireRead<QueryRequest> parse_query_request(std::string_view body);
// Each step's `params` as in a query; `expectChanges` absent or null reads as no check.
WireRead<BatchRequest> parse_batch_request(std::string_view body);
// `args` absent reads as null.
WireRead<CallRequest> parse_call_request(std::string_view body);

WireWrite write_pair_request(const PairRequest& request);
WireWrite write_hello(const Hello& request);
// `params` always written.
WireWrite write_query_request(const QueryRequest& request);
// Each step's `params` always written, `expectChanges` left out when there is no check.
WireWrite write_batch_request(const BatchRequest& request);
// `args` always written (null when none).
WireWrite write_call_request(const CallRequest& request);

// Hub to counter.
WireRead<PairResponse> parse_pair_response(std::string_view body);
WireRead<HelloResponse> parse_hello_response(std::string_view body);
WireRead<ErrorBody> parse_error_body(std::string_view body);
// The success answer of query, batch, call and ping: any one JSON value.
WireRead<nlohmann::json> parse_answer_value(std::string_view body);

std::string write_pair_response(const PairResponse& response);
std::string write_hello_response(const HelloResponse& response);
std::string write_error_body(const ErrorBody& body);
std::string write_answer_value(const nlohmann::ordered_json& value);

// --- The Authorization header: "Device {deviceId}:{deviceSecret}" ---

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct DeviceAuth {
  std::string device_id;
  std::string device_secret;
};

// The credentials of the first Authorization header among `headers`. None when there is no
// such header, when its value holds a byte other than a tab or 0x20–0x7E, when it does not
// start with exactly "Device ", or when no ":" follows. The id is what comes before the first
// ":", the secret all after it (more colons included), each without spaces and tabs at its
// ends; empty parts are the hub's to refuse.
std::optional<DeviceAuth> parse_device_auth(std::span<const HeaderField> headers);

// --- The server-time header: the hub's clock in Unix epoch milliseconds ---

// Decimal, with "-" only before a negative value.
std::string format_server_time(std::int64_t ms);
// An optional "+" or "-", then digits, within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> parse_server_time(std::string_view text);

// --- The port ---

inline constexpr std::uint16_t kDefaultLanPort = 48620;

// Environment lookup, injectable so tests never depend on the real environment.
using LanPortEnv = std::optional<std::string> (*)(const char* name);
std::optional<std::string> lan_port_process_env(const char* name);

// The port the hub listens on: QIV_LAN_PORT without White_Space at its ends, one optional
// leading "+", then digits of a number up to 65,535 ("0" lets the system pick a free port).
// kDefaultLanPort when the variable is unset, not UTF-8, or anything else. A counter never
// uses it: an address without a port means kDefaultLanPort there.
std::uint16_t lan_port(LanPortEnv env = lan_port_process_env);

}  // namespace qiv
