// The order of application version texts, for telling which of two PCs must be updated when a
// counter and its main PC run different versions. Pure; any thread.
#pragma once

#include <string_view>

namespace qiv {

// Each text is cut at every ".", "-" and "+" into pieces read as unsigned 64-bit decimal
// numbers (an empty piece, one with a non-digit, or one too large reads as 0); the number
// lists are compared element by element, and a list that is a prefix of the other is the
// lesser. Equal lists are not less, so "0.2.4" and "0.2.4" give false both ways.
bool version_less_than(std::string_view a, std::string_view b);

}  // namespace qiv
