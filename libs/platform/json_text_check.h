// Checking that a JSON text reads, without reading it into anything: for text a caller keeps and
// hands on as it stands (a cached payload of hundreds of kilobytes answered byte for byte),
// where building the value, or even the parser's events, would cost more than the answer.
// Any caller may use it; it holds no state.
#pragma once

#include <cstddef>
#include <string_view>

namespace qiv {

// Whether `text` reads under json_text_to_value_strict's rules (json_text.h) within `max_depth`
// levels: the answer a read of it gives. Text as programs write it compactly (integers, strings
// with the short escapes, objects of a few dozen keys) is settled in one pass over its bytes;
// the rest (fractions, exponents, \u escapes, keys written with escapes, long numbers, large
// objects, anything the pass would refuse) is read by the parser, which has the last word.
bool json_text_valid_strict(std::string_view text, std::size_t max_depth);

namespace json_text_detail {

// The quick pass alone: true only for a text it can vouch for, false when the parser must
// decide (the text may still read). Exposed for the tests that hold it to the parser.
bool quick_text_valid(std::string_view text, std::size_t max_depth);

}  // namespace json_text_detail
}  // namespace qiv
