// Comparing a secret that someone typed or sent (a token, a pairing code) with the one we
// hold, without letting the time taken tell how much of it was right. Any lib may call it.
#pragma once

#include <string_view>

namespace qiv {

// True only when both texts have the same length and every byte is equal; every byte of the
// longer text is looked at, whatever the first difference.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace qiv
