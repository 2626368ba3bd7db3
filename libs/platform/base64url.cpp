#include "libs/platform/base64url.h"

#include <sodium.h>

namespace qiv {
namespace {

// The value of one character of the alphabet (the decoder has checked it is one).
unsigned alphabet_value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
  return c == '-' ? 62 : 63;
}

// Whether the encoder could have ended a text so: not with a lone character (six bits, no
// byte), and with the bits below the last whole byte clear.
bool canonical_end(std::string_view text) {
  switch (text.size() % 4) {
    case 1: return false;
    case 2: return (alphabet_value(text.back()) & 0x0F) == 0;
    case 3: return (alphabet_value(text.back()) & 0x03) == 0;
    default: return true;
  }
}

}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the terminating NUL the encoder writes
  return out;
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  // The decoder's own checks differ between library versions; the canonical text is the one
  // the encoder would write, whatever they let through: every character of the alphabet (the
  // decoder stopped at none), and an end the encoder writes.
  if (!canonical_end(text)) return std::nullopt;
  return out;
}

}  // namespace qiv
