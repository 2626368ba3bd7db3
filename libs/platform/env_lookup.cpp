/*
 * Copies the variable's value into a string, because getenv's buffer may change later.
 */
#include "libs/platform/env_lookup.h"

#include <cstdlib>

namespace qiv {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace qiv
