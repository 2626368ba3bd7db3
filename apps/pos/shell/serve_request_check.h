// The serve host's checks on a request's headers, made before a byte of its body is read:
// the Host first, then for a command (POST /ipc/<name>) the Origin, the token, the method and
// the media type, in that order; for anything else the method. Only the serve host calls it.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

struct HeaderVerdict {
  enum class Kind { Command, Asset, Refuse };
  Kind kind;
  // Refuse: the answer's status and its plain text.
  boost::beast::http::status status = boost::beast::http::status::ok;
  std::string_view text;
  // Command: the name from the target, without any query.
  std::string command;
};

// `port` is the host's own; `token` the run's secret that a command must carry.
HeaderVerdict check_request_headers(const boost::beast::http::request_header<>& header,
                                    std::uint16_t port, std::string_view token);

}  // namespace qiv
