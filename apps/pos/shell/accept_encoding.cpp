#include "apps/pos/shell/accept_encoding.h"

#include <boost/beast/core/string.hpp>

#include <optional>

namespace qiv {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A weight is "0" or "1" with up to three decimals ("1" only with zeros); answers whether it is
// above zero, nothing when it does not parse.
std::optional<bool> weight_above_zero(std::string_view q) {
  if (q.empty() || (q[0] != '0' && q[0] != '1')) return std::nullopt;
  std::string_view decimals;
  if (q.size() > 1) {
    if (q[1] != '.' || q.size() > 5) return std::nullopt;
    decimals = q.substr(2);
  }
  bool nonzero = false;
  for (char c : decimals) {
    if (c < '0' || c > '9' || (q[0] == '1' && c != '0')) return std::nullopt;
    nonzero = nonzero || c != '0';
  }
  return q[0] == '1' || nonzero;
}

// One member, "coding" or "coding;q=W" (any other parameter is ignored): its coding and whether
// its weight is above zero, or nothing when it does not parse.
struct Member {
  std::string_view coding;
  bool wanted = true;
};

std::optional<Member> parse_member(std::string_view text) {
  std::size_t semi = text.find(';');
  Member m{trim(text.substr(0, semi)), true};
  if (m.coding.empty()) return std::nullopt;
  while (semi != std::string_view::npos) {
    text = text.substr(semi + 1);
    semi = text.find(';');
    std::string_view param = trim(text.substr(0, semi));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !boost::beast::iequals(trim(param.substr(0, eq)), "q")) continue;
    std::optional<bool> above = weight_above_zero(trim(param.substr(eq + 1)));
    if (!above) return std::nullopt;
    m.wanted = *above;
  }
  return m;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  std::optional<bool> br;
  std::optional<bool> any;
  while (!accept_encoding.empty()) {
    std::size_t comma = accept_encoding.find(',');
    std::optional<Member> m = parse_member(accept_encoding.substr(0, comma));
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    if (!m) continue;
    // The first mention of a coding decides for it.
    if (boost::beast::iequals(m->coding, "br") && !br) br = m->wanted;
    if (m->coding == "*" && !any) any = m->wanted;
  }
  return br.value_or(any.value_or(false));
}

}  // namespace qiv
