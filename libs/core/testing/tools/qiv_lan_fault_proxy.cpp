// qiv-lan-fault-proxy: the LAN fault proxy in a process of its own, for tests that put a lossy
// network between two running programs. It presents the main PC's own certificate, unsealed
// from that PC's lan-hub.json with its machine key, so a counter that pinned the main PC
// accepts it, and forwards to the main PC's hub on 127.0.0.1.
//
//   qiv-lan-fault-proxy --upstream PORT --data-dir DIR --machine-key FILE
//
// Prints "listening on 127.0.0.1:<port>", then reads one control per line on its standard
// input and answers each with one line, "ok" (with figures for stats) or "error <why>":
//   pass                    every request passes, new connections are accepted, no size rule
//   refuse                  the port is closed to new connections; open ones go on
//   reset                   every open connection is reset
//   drop-answers-over N     requests of more than N bytes pass on and lose their answers
//   delay MS                every request passes on MS late
//   upstream PORT           new connections go to the hub at that port
//   stats                   "ok <connections accepted> <requests forwarded>"
// It ends when its standard input closes.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/sealed_file.h"
#include "libs/core/records/json.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/platform/machine_seal.h"

namespace {

using qiv::lan_testing::FaultProxy;
using qiv::lan_testing::ProxyFault;

int fail(const std::string& text) {
  std::cerr << "qiv-lan-fault-proxy: " << text << "\n";
  return 2;
}

template <class Number>
std::optional<Number> number_of(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

qiv::Result<qiv::lan_testing::TestIdentity, std::string> main_pc_identity(const std::string& data_dir,
                                                                         const std::string& machine_key) {
  const qiv::MachineSealer sealer{std::filesystem::path(machine_key)};
  auto plaintext = qiv::read_sealed_file(sealer, qiv::lan_hub_path(data_dir), qiv::EnvelopeVersionWidth::Bits8);
  if (!plaintext.ok()) return qiv::err("lan-hub.json: " + plaintext.error().message);
  auto value = qiv::parse_record_text(plaintext.value().view());
  if (!value.ok()) return qiv::err(std::string("lan-hub.json is not a record"));
  auto certificate = qiv::read_hub_certificate(value.value());
  if (!certificate.ok()) return qiv::err(certificate.error().message());
  return qiv::lan_testing::test_identity_of(std::move(certificate).value());
}

// One control line's answer.
std::string control(FaultProxy& proxy, const std::string& line) {
  std::istringstream words(line);
  std::string verb, argument;
  words >> verb >> argument;
  if (verb == "pass") {
    proxy.set(ProxyFault::Pass);
    proxy.drop_answers_over(std::nullopt);
    auto opened = proxy.refuse_new_connections(false);
    return opened.ok() ? "ok" : "error " + opened.error();
  }
  if (verb == "refuse") {
    auto closed = proxy.refuse_new_connections(true);
    return closed.ok() ? "ok" : "error " + closed.error();
  }
  if (verb == "reset") {
    proxy.reset_open_connections();
    return "ok";
  }
  if (verb == "drop-answers-over") {
    auto bytes = number_of<std::size_t>(argument);
    if (!bytes) return "error drop-answers-over wants a number of bytes";
    proxy.drop_answers_over(*bytes);
    return "ok";
  }
  if (verb == "delay") {
    auto ms = number_of<std::int64_t>(argument);
    if (!ms || *ms < 0) return "error delay wants a number of milliseconds";
    proxy.set(ProxyFault::Delay, std::chrono::milliseconds(*ms));
    return "ok";
  }
  if (verb == "upstream") {
    auto port = number_of<std::uint16_t>(argument);
    if (!port || *port == 0) return "error upstream wants a port";
    proxy.set_upstream(*port);
    return "ok";
  }
  if (verb == "stats") {
    return "ok " + std::to_string(proxy.connections_accepted()) + " " + std::to_string(proxy.requests_forwarded());
  }
  return "error unknown control: " + verb;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (argc % 2 != 1 || !options.count("--upstream") || !options.count("--data-dir") ||
      !options.count("--machine-key")) {
    return fail("usage: qiv-lan-fault-proxy --upstream PORT --data-dir DIR --machine-key FILE");
  }
  auto upstream = number_of<std::uint16_t>(options["--upstream"]);
  if (!upstream || *upstream == 0) return fail("--upstream wants a port");
  auto identity = main_pc_identity(options["--data-dir"], options["--machine-key"]);
  if (!identity.ok()) return fail(identity.error());
  auto proxy = FaultProxy::start(identity.value(), *upstream);
  if (!proxy.ok()) return fail(proxy.error());

  std::cout << "listening on 127.0.0.1:" << proxy.value()->port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << control(*proxy.value(), line) << std::endl;
  }
  return 0;
}
