// A command's arguments as their JSON text, held by whatever owns the bytes: a string, or a
// buffer another library allocated (the window's script engine writes the page's arguments
// into one of its own). Moved, never copied, so a large request's text is held once. The
// hosts make it; the dispatcher reads it on the command's thread and drops it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qiv {

class ArgsText {
 public:
  using Release = void (*)(void*);

  // Implicit, as a string is the usual holder.
  ArgsText(std::string text) : owned_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  // Takes `data` (its first `size` bytes are the text), handed to `release` once dropped.
  ArgsText(char* data, std::size_t size, Release release) : foreign_(data, release), size_(size) {}

  std::string_view view() const { return foreign_ ? std::string_view(foreign_.get(), size_) : std::string_view(owned_); }

  // Frees the text now rather than when the holder goes.
  void drop() {
    std::string().swap(owned_);
    foreign_.reset();
    size_ = 0;
  }

 private:
  std::string owned_;
  std::unique_ptr<char, Release> foreign_{nullptr, nullptr};
  std::size_t size_ = 0;
};

}  // namespace qiv
