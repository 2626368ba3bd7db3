// Whole files as bytes for tests that set up or inspect a data folder by hand.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qiv::testing {

// The file's bytes; "" when it cannot be opened.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's bytes.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace qiv::testing
