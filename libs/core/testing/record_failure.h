// Whether a record reader's failure is the JSON library's message and says what a test expects.
// Test support only.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace qiv::testing {

inline ::testing::AssertionResult fails_with(const std::string& error, const std::string& part) {
  if (error.rfind("[json.exception.", 0) != 0) {
    return ::testing::AssertionFailure() << "not the library's message: " << error;
  }
  if (error.find(part) == std::string::npos) {
    return ::testing::AssertionFailure() << "'" << error << "' lacks '" << part << "'";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qiv::testing
