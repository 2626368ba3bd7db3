// Buffers for secrets (keys, unsealed plaintexts, key literals). They are move-only and are
// overwritten with zeros when dropped, so no copy of a secret outlives its use. A buffer never
// grows after it is made, so zeroing its size zeroes every byte it ever held. Any lib may use
// them, and the two string helpers below for a secret's text that is still being built.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv {

// Zeroes the whole room of a string (it may hold more than its size) and empties it.
inline void zero_string(std::string& s) noexcept {
  s.resize(s.capacity());
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// Appends `more` to a string that holds a secret. Where the string must grow, the bytes are
// first copied to a larger room and the old one is zeroed before it is freed, so that growing
// leaves no stray copy of what came before.
inline void append_to_secret(std::string& out, std::string_view more) {
  if (out.capacity() - out.size() < more.size()) {
    std::string larger;
    larger.reserve(std::max(out.capacity() * 2, out.size() + more.size()));
    larger.append(out);
    zero_string(out);
    out.swap(larger);
  }
  out.append(more);
}

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }

  // Zeroes every byte and leaves the buffer empty.
  void wipe() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
    std::vector<std::uint8_t>().swap(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

class SecretString {
 public:
  SecretString() = default;
  // Takes the text over; whatever the source kept in its own storage is zeroed too.
  explicit SecretString(std::string&& text) : text_(std::move(text)) { zero(text); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { zero(other.text_); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      zero(text_);
      text_ = std::move(other.text_);
      zero(other.text_);
    }
    return *this;
  }
  ~SecretString() { zero(text_); }

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  static void zero(std::string& s) noexcept { zero_string(s); }

  std::string text_;
};

}  // namespace qiv
