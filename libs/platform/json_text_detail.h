// What the JSON readers of json_text.h share, for json_text.cpp and json_text_where.cpp only:
// the input iterator they hand to the parser, a plain walk over the text that also counts the
// bytes the parser has taken, so a reader can say where it stood when it refused something
// the parser itself accepts (a repeated key, a level too deep); and the words for that place.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace qiv::json_text_detail {

class CountingInput {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `taken` counts every byte the parser moves past; the end iterator needs none.
  CountingInput(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}

  reference operator*() const { return *at_; }
  CountingInput& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingInput operator++(int) {
    CountingInput before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingInput& a, const CountingInput& b) { return a.at_ == b.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

inline CountingInput begin_counting(std::string_view text, std::size_t* taken) {
  return {text.data(), taken};
}
inline CountingInput end_counting(std::string_view text) { return {text.data() + text.size(), nullptr}; }

// " at line L column C" for the last of the first `taken` bytes of `text` (column 1 when no
// character of that line has been taken yet).
std::string where_taken(std::string_view text, std::size_t taken);

}  // namespace qiv::json_text_detail
