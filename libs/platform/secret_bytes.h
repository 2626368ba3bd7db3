// Buffers for secrets (keys, unsealed plaintexts, key literals). They are move-only and are
// overwritten with zeros when dropped, so no copy of a secret outlives its use. A buffer never
// grows after it is made, so zeroing its size zeroes every byte it ever held. Any lib may use
// them.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv {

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
  // Zeroes the whole capacity (a string may hold more than its size) and empties it.
  static void zero(std::string& s) noexcept {
    s.resize(s.capacity());
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
  }

  std::string text_;
};

}  // namespace qiv
