// Build-tool helper: writes bytes as C++ string-literal text that the compiler reads back as
// exactly those bytes, and replaces a generated file only when its text changes (so an
// unchanged input never forces a rebuild).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace qiv::tools {

// Adjacent quoted pieces, broken after each newline and every ~100 characters; bytes other
// than printable ASCII become three-digit octal escapes, which never absorb a following digit.
inline std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
      line += 2;
    } else if (c == '\n') {
      out += "\\n\"\n    \"";
      line = 0;
      continue;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
      line += 4;
    }
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
  }
  out += '"';
  return out;
}

inline bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  out = s.str();
  return true;
}

// Writes `text` to `path` through a temporary file and a rename, unless `path` already holds it.
inline bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
  std::string current;
  if (read_file(path, current) && current == text) return true;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace qiv::tools
