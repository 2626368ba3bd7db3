// Settings that only a test build carries: where network time asks, which CA it trusts,
// what a folder dialog answers in serve mode, and the like. A shipped build compiles the
// empty version, so no variable of its environment can change them.
#pragma once

#include <nlohmann/json.hpp>

namespace qiv {

// Test build (QIV_TEST_BUILD): the JSON object in the file named by QIV_TEST_SETTINGS, or {}.
// Shipped build: always {}.
nlohmann::json load_test_settings();

}  // namespace qiv
