// From an answer of the hosted backend to the client's outcome: the readable message of an
// error body, and the two status mappings, the general one for every endpoint and the one of
// the transfer endpoint, whose conflicts and refusals have kinds of their own. Pure functions
// of the answer; any thread may call them, and no answer makes them throw.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_agent.h"
#include "libs/cloud/cloud_error.h"
#include "libs/platform/result.h"

namespace qiv {

// The first of "message", "error_description" and "msg" that the body holds, when that one is
// a string (an empty one included); otherwise (none of them, the first present not a string,
// a body that is no object) the whole body as compact JSON with its keys sorted, so a body
// that was plain text shows in quotes. "error" is a machine code, never the message.
std::string cloud_error_message(const nlohmann::json& body);

// 2xx: success. 401: Unauthorized. 403 whose "error" is exactly "DEVICE_INACTIVE":
// DeviceInactive. 422: BadRows with the message. Anything else: Server with
// "HTTP {status}: {message}".
Result<void, CloudError> cloud_error_from_status(const CloudAnswer& answer);

// The transfer endpoint's mapping, on the code "error" holds (a string, compared byte for
// byte; else empty), the first row that matches winning: 2xx success; 401 Unauthorized; 403 +
// DEVICE_INACTIVE DeviceInactive; 404 TransferNotFound whatever the code; 409 + ALREADY_TAKEN,
// ALREADY_RECEIVING, NOT_RECEIVING or CLIENT_CHANGED that kind; 409 + PAYLOAD_MISMATCH and
// 422 + any of kTransferRefusalCodes TransferRefused; anything else Server as above.
Result<void, CloudError> transfer_error_from_status(const CloudAnswer& answer);

}  // namespace qiv
