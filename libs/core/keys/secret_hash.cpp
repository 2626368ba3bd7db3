/*
 * Hashes secrets with Argon2 and checks them against stored hash strings. Hashing uses fixed costs
 * and a fresh salt. Checking first walks the stored string with a small parser that extracts only
 * its costs and lengths, compares these with the limits, and only then lets the library do the
 * expensive work. The parser computes nothing of the hash itself, so a string it accepts can still
 * be refused by the library.
 */
#include "libs/core/keys/secret_hash.h"

#include <argon2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qiv {
namespace {

constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// What a stored string may ask for before it is checked.
constexpr std::uint64_t kMaxMemoryKib = 262144;
constexpr std::uint64_t kMaxTimeCost = 16;
constexpr std::uint64_t kMaxLanes = 16;
constexpr std::size_t kMinSaltBytes = 8;
constexpr std::size_t kMinHashBytes = 16;
constexpr std::size_t kMaxHashBytes = 64;

struct PhcCosts {
  argon2_type type;
  std::uint64_t memory_kib = 0, time_cost = 0, lanes = 0;
  std::size_t salt_bytes = 0, hash_bytes = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Moves forward only on a match. read_costs depends on this when it tries one prefix after
  // another and when it skips an absent "v=".
  bool literal(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  // A decimal number of at most 10 digits (enough for any 32-bit field).
  std::optional<std::uint64_t> number() {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // Reading stops after an 11th digit, which is enough to know the number is too long and keeps
    // the value far below the 64-bit limit.
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && digits < 11) {
      value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0 || digits > 10) return std::nullopt;
    return value;
  }

  // Unpadded standard base64 up to the next "$" or the end: the number of bytes it holds.
  std::optional<std::size_t> base64_bytes() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_base64(text_[pos_])) ++pos_;
    std::size_t chars = pos_ - start;
    // A lone last character carries 6 bits, less than a byte, so this length cannot occur.
    // Otherwise the division rounds down: 22 characters give 16 bytes and 43 give 32. An empty run
    // gives 0, which within_bounds refuses.
    if (chars % 4 == 1) return std::nullopt;
    return chars * 3 / 4;
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  static bool is_base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads the fields that decide the cost of a check; none when the string is not a PHC string
// of one of the three families.
std::optional<PhcCosts> read_costs(std::string_view hash) {
  Reader r(hash);
  PhcCosts costs{};
  // The closing "$" is part of each prefix, so "$argon2i$" cannot match an argon2id string.
  if (r.literal("$argon2id$")) {
    costs.type = Argon2_id;
  } else if (r.literal("$argon2i$")) {
    costs.type = Argon2_i;
  } else if (r.literal("$argon2d$")) {
    costs.type = Argon2_d;
  } else {
    return std::nullopt;
  }
  if (r.literal("v=")) {
    // The version is only stepped over; the library judges its value.
    if (!r.number() || !r.literal("$")) return std::nullopt;
  }
  std::optional<std::uint64_t> m, t, p;
  if (!r.literal("m=") || !(m = r.number()) || !r.literal(",t=") || !(t = r.number()) ||
      !r.literal(",p=") || !(p = r.number()) || !r.literal("$")) {
    return std::nullopt;
  }
  auto salt = r.base64_bytes();
  if (!salt || !r.literal("$")) return std::nullopt;
  auto out = r.base64_bytes();
  if (!out || !r.at_end()) return std::nullopt;
  costs.memory_kib = *m;
  costs.time_cost = *t;
  costs.lanes = *p;
  costs.salt_bytes = *salt;
  costs.hash_bytes = *out;
  return costs;
}

bool within_bounds(const PhcCosts& c) {
  return c.memory_kib <= kMaxMemoryKib && c.time_cost <= kMaxTimeCost && c.lanes <= kMaxLanes &&
         c.salt_bytes >= kMinSaltBytes && c.hash_bytes >= kMinHashBytes && c.hash_bytes <= kMaxHashBytes;
}

}  // namespace

Result<std::string, SealError> argon2_hash(std::string_view secret, RandomSource random) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  // Without random bytes no hash is made, since the salt would still be all zeros.
  if (!random(salt)) return err(SealError::crypto(random_failure_text()));
  // The length includes the terminating NUL: 98 for a 97-character hash. Building the result from
  // a C string drops it again.
  std::size_t size = argon2_encodedlen(kTimeCost, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id);
  std::vector<char> encoded(size, '\0');
  int rc = argon2id_hash_encoded(kTimeCost, kMemoryKib, kLanes, secret.data(), secret.size(),
                                 salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return err(SealError::crypto(argon2_error_message(rc)));
  return std::string(encoded.data());
}

bool argon2_verify(std::string_view hash, std::string_view secret) {
  auto costs = read_costs(hash);
  if (!costs || !within_bounds(*costs)) return false;
  std::string encoded(hash);  // the library reads a NUL-terminated string
  // The leading :: names the library's function, not this one of the same name.
  return ::argon2_verify(encoded.c_str(), secret.data(), secret.size(), costs->type) == ARGON2_OK;
}

}  // namespace qiv
