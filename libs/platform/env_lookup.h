// Reading the process environment through a function, injectable so that tests never depend
// on the real environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qiv {

// The variable's bytes when it is set (even to nothing), else none.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

}  // namespace qiv
