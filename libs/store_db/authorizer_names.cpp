/*
 * Matches SQL names regardless of ASCII letter case; the whole-name check and the refusal list
 * both rest on the prefix match.
 */
#include "libs/store_db/authorizer_names.h"

#include <array>

namespace qiv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Entries must be lower case, because only the name under test is folded.
constexpr std::array<std::string_view, 6> kRefusedFunctions = {
    "load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "sqlcipher_export"};

}  // namespace

bool starts_with_folded(const char* name, std::string_view lower_prefix) {
  if (name == nullptr) return false;
  std::string_view n(name);
  if (n.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(n[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Equal length turns the prefix match into equality: "EDIT" matches "edit", while "editor" has six
// characters against four and does not.
bool same_name_folded(const char* name, std::string_view lower) {
  return name != nullptr && std::string_view(name).size() == lower.size() && starts_with_folded(name, lower);
}

bool is_refused_function(const char* name) {
  for (std::string_view entry : kRefusedFunctions) {
    if (same_name_folded(name, entry)) return true;
  }
  // "sqlcipher" is nine characters: every longer name with that prefix.
  return name != nullptr && std::string_view(name).size() > 8 && starts_with_folded(name, "sqlcipher");
}

}  // namespace qiv
