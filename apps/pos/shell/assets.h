// Serving the embedded page: path look-up with the page's fallbacks, decompression on each
// request, content types and the security policy every answer carries. Both hosts use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiv {

struct ServedAsset {
  std::string body;
  std::string content_type;
};

// Root or empty → the entry document; a missing path is tried with ".html", then
// "/index.html", and finally answered with the entry document. Query and fragment ignored.
std::optional<ServedAsset> serve_asset(std::string_view request_path);

// The Content-Security-Policy header value of every served answer.
const std::string& content_security_policy();

}  // namespace qiv
