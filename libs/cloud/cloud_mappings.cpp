#include "libs/cloud/cloud_mappings.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace qiv {
namespace {

using Json = nlohmann::json;

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The body's "error" member when it is a string; empty otherwise.
std::string_view error_code(const Json& body) {
  if (!body.is_object()) return {};
  auto code = body.find("error");
  if (code == body.end() || !code->is_string()) return {};
  return code->get_ref<const std::string&>();
}

CloudError server_error(const CloudAnswer& answer) {
  return CloudError::server("HTTP " + std::to_string(answer.status) + ": " + cloud_error_message(answer.body));
}

// The listed refusal code equal to `code`, as the list's own constant; none when unlisted.
std::optional<std::string_view> refusal_code(std::string_view code) {
  auto listed = std::find(kTransferRefusalCodes.begin(), kTransferRefusalCodes.end(), code);
  if (listed == kTransferRefusalCodes.end()) return std::nullopt;
  return *listed;
}

CloudError refused(std::string_view listed_code, const Json& body) {
  return CloudError::transfer_refused(std::string(listed_code), cloud_error_message(body));
}

}  // namespace

std::string cloud_error_message(const Json& body) {
  if (body.is_object()) {
    for (const char* name : {"message", "error_description", "msg"}) {
      auto member = body.find(name);
      if (member == body.end()) continue;
      if (member->is_string()) return member->get<std::string>();
      break;  // the first present member decides, even when it is not a string
    }
  }
  // Strings in a body came through the forgiving UTF-8 reading; one built elsewhere with bad
  // bytes still gets U+FFFD in their place rather than an exception.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<void, CloudError> cloud_error_from_status(const CloudAnswer& answer) {
  if (is_success(answer.status)) return {};
  switch (answer.status) {
    case 401: return err(CloudError::unauthorized());
    case 403:
      if (error_code(answer.body) == "DEVICE_INACTIVE") return err(CloudError::device_inactive());
      break;
    case 422: return err(CloudError::bad_rows(cloud_error_message(answer.body)));
    default: break;
  }
  return err(server_error(answer));
}

Result<void, CloudError> transfer_error_from_status(const CloudAnswer& answer) {
  if (is_success(answer.status)) return {};
  const std::string_view code = error_code(answer.body);
  const std::optional<std::string_view> listed = refusal_code(code);
  switch (answer.status) {
    case 401: return err(CloudError::unauthorized());
    case 403:
      if (code == "DEVICE_INACTIVE") return err(CloudError::device_inactive());
      break;
    case 404: return err(CloudError::transfer_not_found());
    case 409:
      if (code == "ALREADY_TAKEN") return err(CloudError::already_taken());
      if (code == "ALREADY_RECEIVING") return err(CloudError::already_receiving());
      if (code == "NOT_RECEIVING") return err(CloudError::not_receiving());
      if (code == "CLIENT_CHANGED") return err(CloudError::client_changed());
      // Of the refusals, a conflict carries only a payload mismatch.
      if (listed && *listed == "PAYLOAD_MISMATCH") return err(refused(*listed, answer.body));
      break;
    case 422:
      if (listed) return err(refused(*listed, answer.body));
      break;
    default: break;
  }
  return err(server_error(answer));
}

}  // namespace qiv
