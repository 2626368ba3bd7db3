// Serving the embedded page: path look-up with the page's fallbacks, the stored brotli stream
// or the decoded file, content types and the security policy documents carry. Both hosts use
// it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qiv {

// A file of the page as the executable holds it. The views stay valid for the whole run.
struct StoredAsset {
  std::string_view content_type;
  std::string_view brotli;  // the file's brotli stream, fit to send with "Content-Encoding: br"
  std::size_t size = 0;     // the decoded file's size
};

// Root or empty → the entry document; a missing path is tried with ".html", then
// "/index.html", and finally answered with the entry document. Query and fragment ignored.
// Nothing only when the page has no entry document.
std::optional<StoredAsset> find_asset(std::string_view request_path);

// The file itself; nothing when its stream does not decode to its recorded size.
std::optional<std::string> decode_asset(const StoredAsset& asset);

// The Content-Security-Policy header value of every document served.
const std::string& content_security_policy();

// Whether an answer of this content type is a document, the one kind of answer the policy
// governs: scripts, style sheets, fonts and command answers run under the policy of the
// document that loaded them, so the header (a few kilobytes with the script digests) would
// only be bytes on the wire there.
bool is_document_type(std::string_view content_type);

}  // namespace qiv
