/*
 * Sorts a request by its headers alone into a refusal, an asset or a command. The Host check
 * covers every request; targets outside /ipc/ then need only GET or HEAD, while commands must pass
 * origin, token, method and media type in that order. The first failed check decides the status.
 */
#include "apps/pos/shell/serve_request_check.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "libs/platform/constant_time.h"

namespace qiv {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Host names compare without regard to case; the port must be the host's own.
bool host_allowed(std::string_view host, std::uint16_t port) {
  // With port 8080 this is ":8080", so a Host of plain "localhost" does not match.
  std::string p = ":" + std::to_string(port);
  return beast::iequals(host, "127.0.0.1" + p) || beast::iequals(host, "localhost" + p);
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

// The media type is what comes before any parameter; it compares without regard to case.
bool is_json_media_type(std::string_view content_type) {
  return beast::iequals(content_type.substr(0, content_type.find(';')), "application/json");
}

HeaderVerdict refuse(http::status status, std::string_view text) {
  return {HeaderVerdict::Kind::Refuse, status, text, {}};
}

}  // namespace

HeaderVerdict check_request_headers(const http::request_header<>& header, std::uint16_t port,
                                    std::string_view token) {
  // A second Host or Origin could make two readers of the same request disagree on it.
  if (header.count(http::field::host) != 1 || !host_allowed(header[http::field::host], port)) {
    return refuse(http::status::forbidden, "forbidden");
  }
  std::string_view target = header.target();
  if (target.rfind("/ipc/", 0) != 0) {
    if (header.method() != http::verb::get && header.method() != http::verb::head) {
      return refuse(http::status::method_not_allowed, "method not allowed");
    }
    return {HeaderVerdict::Kind::Asset, http::status::ok, {}, {}};
  }
  // A request without an Origin passes here and is left to the token; one that is present must
  // match exactly, case included.
  std::size_t origins = header.count(http::field::origin);
  if (origins > 1 || (origins == 1 && !origin_allowed(header[http::field::origin], port))) {
    return refuse(http::status::forbidden, "forbidden");
  }
  auto given = header.find("X-Qiv-Token");
  if (given == header.end() || !constant_time_equals(given->value(), token)) {
    return refuse(http::status::forbidden, "forbidden");
  }
  // Tested after the token, so a caller without it gets 403 whatever method it used.
  if (header.method() != http::verb::post) {
    return refuse(http::status::method_not_allowed, "method not allowed");
  }
  if (!is_json_media_type(header[http::field::content_type])) {
    return refuse(http::status::unsupported_media_type, "unsupported media type");
  }
  // Skips the 5 characters of "/ipc/" and drops any query: "/ipc/process:exit?x=1" gives
  // "process:exit". The name is copied because target is a view into the request, which the
  // connection discards before it runs the command.
  std::string_view command = target.substr(5);
  return {HeaderVerdict::Kind::Command, http::status::ok, {},
          std::string(command.substr(0, command.find('?')))};
}

}  // namespace qiv
