/*
 * Converts between bytes and hex digits, high half of the byte first. hex_lower and hex_decode
 * size a buffer and leave the work to append_hex_lower and hex_decode_into.
 */
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_lower(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  append_hex_lower(out, data, size);
  return out;
}

void append_hex_lower(std::string& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    // 0x4f gives '4' from the upper four bits, then 'f' from the lower four.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  // Rounds down for an odd length, which hex_decode_into refuses before it compares sizes.
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!hex_decode_into(text, out).ok()) return std::nullopt;
  return out;
}

Result<void, std::string> hex_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 2 != 0) {
    return err("an odd number of hex digits (" + std::to_string(text.size()) + ")");
  }
  if (out.size() != text.size() / 2) return err(std::string("hex text and buffer differ in size"));
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = digit_value(text[2 * i]);
    int lo = digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Names the first bad digit of the pair: "12g4" fails at i = 1 with offset 2, "124g" with
      // offset 3.
      return err("not a hex digit at offset " + std::to_string(hi < 0 ? 2 * i : 2 * i + 1));
    }
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return {};
}

}  // namespace qiv
