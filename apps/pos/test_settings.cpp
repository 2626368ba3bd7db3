/*
 * Loads the test build's settings from a file named by the environment; other builds compile only
 * the empty object.
 */
#include "apps/pos/test_settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "libs/platform/json_text.h"

namespace qiv {

nlohmann::json load_test_settings() {
#ifdef QIV_TEST_BUILD
  const char* file = std::getenv("QIV_TEST_SETTINGS");
  if (file != nullptr && *file != '\0') {
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto j = json_text_to_value(text);
    // Valid JSON that is not an object, such as [1], also ends as {}.
    if (j && j->is_object()) return std::move(*j);
  }
#endif
  return nlohmann::json::object();
}

}  // namespace qiv
