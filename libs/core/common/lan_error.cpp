#include "libs/core/common/lan_error.h"

#include <mutex>
#include <set>

namespace qiv {

namespace {

bool is_code_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_sane_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxLanCodeLength) return false;
  for (char c : code) {
    if (!is_code_char(c)) return false;
  }
  return true;
}

// The codes a counter has accepted from its main PC. A misbehaving peer could otherwise send an
// endless stream of fresh codes; the set bounds what the process keeps. Process-wide on
// purpose: every link of the process shares the bound. Entries are never removed.
struct InternedLanCodes {
  std::mutex mutex;
  std::set<std::string, std::less<>> codes;
};

InternedLanCodes& interned_lan_codes() {
  static InternedLanCodes* set = new InternedLanCodes();  // never destroyed: used until _exit
  return *set;
}

// The code to keep, or LAN_REMOTE_ERROR when the set is full and does not hold it yet.
std::string intern_lan_code(std::string_view code) {
  InternedLanCodes& set = interned_lan_codes();
  std::lock_guard lock(set.mutex);
  auto it = set.codes.find(code);
  if (it != set.codes.end()) return *it;
  if (set.codes.size() >= kMaxInternedLanCodes) return std::string(kLanRemoteError);
  return *set.codes.emplace(code).first;
}

}  // namespace

AppError app_error_from_lan(LanError error) {
  std::string code =
      is_sane_code(error.code) ? intern_lan_code(error.code) : std::string(kLanRemoteError);
  return {std::move(code), std::move(error.message)};
}

}  // namespace qiv
