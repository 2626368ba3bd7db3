#include "apps/pos/test_settings.h"

#include <cstdlib>
#include <fstream>

namespace qiv {

nlohmann::json load_test_settings() {
#ifdef QIV_TEST_BUILD
  const char* file = std::getenv("QIV_TEST_SETTINGS");
  if (file != nullptr && *file != '\0') {
    std::ifstream in(file);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object()) return j;
  }
#endif
  return nlohmann::json::object();
}

}  // namespace qiv
