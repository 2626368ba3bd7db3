// Network time: how far this PC's clock is from the clocks of public web sites. The probe
// sends HEAD requests over verified HTTPS and reads each answer's Date header; the page's
// clock guard compares the result with the local clock. Any thread may probe: a probe touches
// no application state, takes no lock and blocks its caller for up to one time-out per site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

struct NetworkTime {
  std::int64_t real_ms;   // local epoch ms at the end of the probe plus skew_ms
  std::int64_t skew_ms;   // network time minus local time (positive: the local clock is behind)
  std::uint32_t sources;  // sites that gave a sample: 1 or 2
};

// Where the probe asks and whom it trusts. The program uses the defaults; a test build points
// the sites at a loopback stand-in whose certificate comes from a test CA.
struct NetworkTimeConfig {
  std::vector<std::string> sites;  // root addresses, asked in order
  std::int64_t timeout_ms = 4000;  // per request: connection, TLS and answer together
  // A PEM file of CA certificates trusted beside the system store; empty for none.
  std::string extra_ca_file;
};

NetworkTimeConfig default_network_time_config();

// Asks the sites in order until two gave a sample; none when no site did. Site failures
// (transport, TLS, a missing or unusable Date) only lower `sources`.
std::optional<NetworkTime> probe_network_time(const NetworkTimeConfig& config);

// An HTTP date (IMF-fixdate, RFC 850 or asctime) as epoch seconds; none when the text is not
// one or names a time before 1970.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace qiv
