/*
 * Reads the update feed's JSON into an UpdateManifest and orders version texts by semantic-version
 * precedence. parse_update_manifest() stops at the first field that is missing or of the wrong
 * type and returns a message naming the trouble. It accepts a version only if parse_version() can
 * read it, the same parser compare_versions() uses, so an accepted manifest's version can always
 * be compared with another valid one.
 */
#include "apps/pos/shell/update_manifest.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/json_text.h"

namespace qiv {
namespace {

// Empty text is not a number, which is what makes number() refuse the gap in "1..2".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Gives at least one part, and keeps empty ones: "1..2" becomes "1", "", "2". The parts are views
// into `s` and live only as long as its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// `pre` points into the text that was parsed, so a Version must not outlive it.
struct Version {
  std::uint64_t core[3];
  std::vector<std::string_view> pre;  // empty: a release
};

std::optional<std::uint64_t> number(std::string_view s) {
  // 18 digits at most keep the sum below 10^18, well within 64 bits, so the loop cannot overflow.
  if (!all_digits(s) || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata has no say in the order. It is cut first because it may hold a '-' itself: in
  // "1.2.3+a-b" the dash starts no pre-release.
  text = text.substr(0, text.find('+'));
  Version v{};
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1.2" gives
    // "rc-1" and "2".
    v.pre = split(text.substr(dash + 1), '.');
    for (auto id : v.pre) {
      if (id.empty()) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    auto n = number(core[i]);
    if (!n) return std::nullopt;
    v.core[i] = *n;
  }
  return v;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Digits are compared as text, so their count is not limited: "9" comes before "10" because it
    // is shorter, and equal lengths are left to the text comparison below.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An optional field that is missing or null gives empty text, the same as one sent empty.
// `required` rules out only the missing and the null.
Result<std::string, std::string> text_field(const nlohmann::json& obj, const char* key,
                                            bool required) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (required) return err("the update feed has no `" + std::string(key) + "`");
    return std::string();
  }
  if (!it->is_string()) return err("the update feed's `" + std::string(key) + "` is not text");
  return it->get<std::string>();
}

}  // namespace

// Nullopt when either text is not a version, kept apart from 0 so that the caller does not take it
// for equality.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // With equal numbers a release ranks above its pre-releases: 1.0.0 is newer than 1.0.0-rc.1.
  if (va->pre.empty() || vb->pre.empty()) {
    if (va->pre.empty() == vb->pre.empty()) return 0;
    return va->pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    if (int c = compare_identifiers(va->pre[i], vb->pre[i]); c != 0) return c;
  }
  if (va->pre.size() == vb->pre.size()) return 0;
  // All shared identifiers are equal, so the longer list is the newer: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text) {
  // Text that cannot be parsed becomes a JSON null and fails the same object test as a wrong type.
  nlohmann::json doc = json_text_to_value(text).value_or(nlohmann::json());
  if (!doc.is_object()) return err(std::string("the update feed is not a JSON object"));
  UpdateManifest m;
  auto version = text_field(doc, "version", true);
  if (!version.ok()) return err(version.error());
  m.version = version.value();
  if (!parse_version(m.version)) return err("the update feed's version " + m.version + " is not a version");
  auto notes = text_field(doc, "notes", false);
  if (!notes.ok()) return err(notes.error());
  m.notes = notes.value();
  auto date = text_field(doc, "pub_date", false);
  if (!date.ok()) return err(date.error());
  m.pub_date = date.value();

  auto platforms = doc.find("platforms");
  // contains() has to come before the [] lookup, which on a non-const object would insert a null
  // entry for a missing key.
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(kUpdatePlatform) ||
      !(*platforms)[kUpdatePlatform].is_object()) {
    return err(std::string("the update feed offers nothing for ") + kUpdatePlatform);
  }
  const nlohmann::json& entry = (*platforms)[kUpdatePlatform];
  auto url = text_field(entry, "url", true);
  if (!url.ok()) return err(url.error());
  m.url = url.value();
  // The signature is only carried along as text: its presence is checked here, not whether it fits
  // a download.
  auto signature = text_field(entry, "signature", true);
  if (!signature.ok()) return err(signature.error());
  m.signature = signature.value();
  return m;
}

}  // namespace qiv
