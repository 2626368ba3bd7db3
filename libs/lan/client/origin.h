// The main PC's address as the user typed it, made into the origin the counter's client
// talks to ("https://host:port"). The counter link also compares origins to tell whether the
// main PC moved, so one address always gives the same text. Plain function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "libs/lan/lan_error.h"
#include "libs/platform/result.h"

namespace qiv {

// The port a main PC is reached on when the address names none. Fixed on the counter: a main
// PC serving on another port is reached only with that port written in the address.
inline constexpr std::string_view kMainPcDefaultPort = "48620";

// "https://" + host + ":" + port, the port as its decimal number. A bare IPv6 address is put
// in brackets. LAN_BAD_REQUEST for an empty address or one holding "/", "?", " ", "#" or "@"
// (after leading "https://" and trailing "/" are dropped), or for a port that is not a
// number up to 65535.
Result<std::string, LanError> origin_for_address(std::string_view address);

}  // namespace qiv
