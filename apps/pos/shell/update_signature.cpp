/*
 * Decodes minisign keys and signatures from text into fixed-size fields, then checks an open file
 * against them. Both parsers test decoded lengths before copying bytes out by offset. The verifier
 * takes the two parsed structs, reads the file through its descriptor and returns the first
 * failure as text. No state is kept between calls.
 */
#include "apps/pos/shell/update_signature.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qiv {
namespace {

// Empty for malformed base64 as well as for empty input; callers refuse both through their later
// length or line-count tests.
std::vector<std::uint8_t> from_base64(std::string_view text) {
  // Base64 turns 4 characters into 3 bytes, so text.size() is room enough; len then gives the real
  // size.
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    // Blank lines are dropped, so callers index what remains. Just one trailing CR is cut: other
    // trailing spaces of the trusted comment belong to the signed bytes.
    if (!trim(line).empty()) lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// Includes its final space: parse_minisign_signature cuts exactly these 17 characters, and the
// rest must equal the signed bytes.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  text = trim(text);
  auto raw = from_base64(text);
  std::string decoded(raw.begin(), raw.end());
  // The file's form: a comment line, then the key line.
  if (decoded.rfind(kUntrusted, 0) == 0) {
    auto lines = lines_of(decoded);
    if (lines.size() < 2) return err("the update key is not a minisign public key");
    raw = from_base64(trim(lines[1]));
  }
  // The layout is 2 algorithm bytes, 8 of key id and 32 of key, 42 in all.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    return err("the update key is not a minisign public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  std::string file(trim(text));
  // Text that does not open with the comment line is taken as base64 of the whole file. lines_of
  // returns views into `file`, so its content must be final before the split.
  if (file.rfind(kUntrusted, 0) != 0) {
    auto raw = from_base64(file);
    file.assign(raw.begin(), raw.end());
  }
  auto lines = lines_of(file);
  const std::string bad = "the update's signature is not a minisign signature";
  if (lines.size() < 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0) {
    return err(bad);
  }
  auto sig = from_base64(trim(lines[1]));
  auto global = from_base64(trim(lines[3]));
  if (sig.size() != 74 || global.size() != 64 || sig[0] != 'E' ||
      (sig[1] != 'd' && sig[1] != 'D')) {
    return err(bad);
  }
  MinisignSignature out;
  out.prehashed = sig[1] == 'D';
  std::memcpy(out.key_id.data(), sig.data() + 2, 8);
  std::memcpy(out.signature.data(), sig.data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global.data(), 64);
  return out;
}

Result<void, std::string> verify_minisign_file(int fd, const MinisignSignature& sig,
                                               const MinisignPublicKey& key) {
  if (sodium_init() < 0) return err("libsodium cannot start");
  if (sig.key_id != key.key_id) return err("the update is signed with another key");

  // The file is read once: hashed as it goes for "ED", kept whole for the legacy "Ed".
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (off_t at = 0;;) {
    // pread takes its own offset, so the position the download left on the descriptor does not
    // matter. Short reads are normal and only 0 ends the loop: 150,000 bytes may arrive as 65,536,
    // 65,536 and 18,928.
    ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::string("cannot read the downloaded update: ") + std::strerror(errno));
    if (n == 0) break;
    if (sig.prehashed) {
      crypto_generichash_update(&hash, chunk.data(), static_cast<std::size_t>(n));
    } else {
      // The legacy form signs the file itself and the check needs it in one piece, so memory grows
      // with the file.
      whole.insert(whole.end(), chunk.begin(), chunk.begin() + n);
    }
    at += n;
  }
  bool file_ok;
  if (sig.prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash, digest, sizeof digest);
    file_ok = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  } else {
    file_ok = crypto_sign_verify_detached(sig.signature.data(), whole.data(), whole.size(),
                                          key.key.data()) == 0;
  }
  if (!file_ok) return err("the update's signature does not match the downloaded file");

  // Rebuilds the message of the second signature: the 64 signature bytes, then the comment, so a
  // 20-byte comment gives 84 bytes. A comment taken from another signature fails here.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return err("the update's trusted comment signature is not valid");
  }
  return {};
}

}  // namespace qiv
