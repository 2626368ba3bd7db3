// Reading a request's Accept-Encoding: whether the client takes a brotli-encoded answer. Only
// the serve host calls it, with the values of every Accept-Encoding line of the request.
#pragma once

#include <string_view>

namespace qiv {

// True when "br" is listed with a weight above zero, or, with "br" not listed, "*" is. Codings
// compare without regard to case; a member that does not parse counts as not listed. No header
// at all (an empty value) means the client asked for the plain bytes.
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace qiv
