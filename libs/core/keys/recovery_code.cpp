/*
 * Makes recovery codes and brings typed ones to the same grouped spelling. Both paths end in
 * group_recovery_code, so a code typed in lower case or without dashes gives the very text that
 * was issued.
 */
#include "libs/core/keys/recovery_code.h"

#include <array>

#include "libs/core/common/seal_error.h"
#include "libs/platform/secret_bytes.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

constexpr std::size_t kCodeLength = 24;

}  // namespace

Result<std::string, VaultError> new_recovery_code(RandomSource random) {
  SecretBytes bytes(kCodeLength);
  if (!random(bytes.span())) {
    return err(VaultError::crypto(SealError::crypto(random_failure_text()).message()));
  }
  std::string code(kCodeLength, '0');
  // 256 is a multiple of 32, so keeping the low five bits favours no character. Byte 0x2A, for
  // example, gives index 10, the letter A.
  for (std::size_t i = 0; i < kCodeLength; ++i) code[i] = kRecoveryAlphabet[bytes.data()[i] & 0x1F];
  return group_recovery_code(code);
}

std::optional<std::string> normalize_recovery_code(std::string_view input) {
  std::string accepted;
  accepted.reserve(kCodeLength);
  std::size_t pos = 0;
  while (pos < input.size()) {
    auto scalar = decode_utf8_strict(input, pos);  // ill-formed input is refused
    if (!scalar) return std::nullopt;
    char32_t c = *scalar;
    if (is_white_space(c) || c == U'-') continue;
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c == U'I' || c == U'L') c = U'1';
    if (c == U'O') c = U'0';
    // The range test must precede the cast: U+0141 cut down to one byte would be 0x41 and pass as
    // A.
    if (c >= 0x80 || kRecoveryAlphabet.find(static_cast<char>(c)) == std::string_view::npos) {
      return std::nullopt;
    }
    if (accepted.size() == kCodeLength) return std::nullopt;  // too long; no need to read on
    accepted.push_back(static_cast<char>(c));
  }
  if (accepted.size() != kCodeLength) return std::nullopt;
  return group_recovery_code(accepted);
}

std::string group_recovery_code(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    if (i > 0) out.push_back('-');
    out.append(text.substr(i, 4));
  }
  return out;
}

}  // namespace qiv
