#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "libs/lan/wire.h"

namespace qiv {
namespace {

using namespace std::string_literals;

TEST(WireHeaders, DeviceAuthorization) {
  struct Case {
    std::string value;
    std::optional<std::pair<std::string, std::string>> auth;
  };
  using P = std::pair<std::string, std::string>;
  // The first colon ends the device id and later ones belong to the secret, so "dev-1:a:b::c"
  // gives "dev-1" and "a:b::c". Spaces and tabs around either part are dropped, but a space inside
  // the secret stays. The scheme is exactly "Device" plus a space, and control or non-ASCII bytes
  // refuse the whole value, even a trailing "\r".
  const std::vector<Case> cases = {
      {"Device dev-1:s3cr3t", P{"dev-1", "s3cr3t"}},
      {"Device  dev-1 \t: \ts3cr3t  ", P{"dev-1", "s3cr3t"}},
      {"Device dev-1:a:b::c", P{"dev-1", "a:b::c"}},
      {"Device :", P{"", ""}},  // empty parts are for the hub to refuse
      {"Device \t:secret", P{"", "secret"}},
      {"device dev-1:s", std::nullopt},
      {"DEVICE dev-1:s", std::nullopt},
      {"Devicedev-1:s", std::nullopt},
      {"Device\tdev-1:s", std::nullopt},
      {" Device dev-1:s", std::nullopt},
      {"Device dev-1", std::nullopt},
      {"Bearer dev-1:s", std::nullopt},
      {"", std::nullopt},
      {"Device dev-1:s\x80", std::nullopt},
      {"Device d\xC3\xA9v:s", std::nullopt},
      {"Device dev-1:s\x7F", std::nullopt},
      {"Device dev-1:s\r", std::nullopt},
      {"Device dev-1:s"s + '\0', std::nullopt},
      {"Device ~!:x y", P{"~!", "x y"}},
  };
  for (const Case& c : cases) {
    // The unrelated first field makes the parser search the list by name.
    const HeaderField headers[] = {{"content-type", "application/json"}, {"authorization", c.value}};
    auto auth = parse_device_auth(headers);
    // ASSERT stops the test on a mismatch, so c.auth surely holds a value when it is dereferenced
    // below.
    ASSERT_EQ(auth.has_value(), c.auth.has_value()) << c.value;
    if (auth) {
      EXPECT_EQ(auth->device_id, c.auth->first) << c.value;
      EXPECT_EQ(auth->device_secret, c.auth->second) << c.value;
    }
  }

  // Only the first Authorization header counts, whatever the case of its name.
  const HeaderField two[] = {{"Authorization", "Device a:1"}, {"authorization", "Device b:2"}};
  EXPECT_EQ(parse_device_auth(two)->device_id, "a");
  // A malformed first header is final: the lower-case scheme fails and the valid second header is
  // not tried.
  const HeaderField bad_first[] = {{"AUTHORIZATION", "device a:1"}, {"authorization", "Device b:2"}};
  EXPECT_FALSE(parse_device_auth(bad_first));
  const HeaderField none[] = {{"content-type", "application/json"}, {"x-authorization", "Device a:1"}};
  EXPECT_FALSE(parse_device_auth(none));
  EXPECT_FALSE(parse_device_auth({}));
}

TEST(WireHeaders, ErrorStatus) {
  // Codes match whole and case-sensitively. A stray space, lower case or the cut-off
  // "LAN_NOT_READ" gets 422, the same status as unlisted codes such as "IO_ERROR".
  const std::vector<std::pair<std::string, int>> cases = {
      {"LAN_BAD_REQUEST", 400},       {"LAN_NOT_PAIRED", 401},       {"LAN_REVOKED", 401},
      {"MAIN_PC_ONLY", 403},          {"LAN_BAD_CODE", 403},         {"LAN_STATEMENT_REFUSED", 403},
      {"LAN_NAME_TAKEN", 409},        {"LAN_VERSION_MISMATCH", 409}, {"LAN_TOO_MANY_ATTEMPTS", 429},
      {"LAN_NOT_READY", 503},         {"IO_ERROR", 422},             {"GUARD_FAILED", 422},
      {"lan_bad_request", 422},       {"LAN_BAD_REQUEST ", 422},     {" LAN_NOT_PAIRED", 422},
      {"LAN_NOT_READ", 422},          {"", 422},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(lan_error_status(code), status) << code;

  // The server's own answers carry the codes the table knows.
  EXPECT_EQ(lan_error_status(lan_not_paired().code), 401);
  EXPECT_EQ(lan_error_status(lan_too_many_attempts().code), 429);
  EXPECT_EQ(lan_error_status(lan_bad_request("x").code), 400);
  EXPECT_EQ(lan_error_status(lan_could_not_finish("x").code), 422);
  EXPECT_EQ(lan_bad_request("missing key 'sql' at line 1 column 2").message,
            "bad request: missing key 'sql' at line 1 column 2");
  EXPECT_EQ(lan_could_not_finish("worker stopped").message, "the main PC could not finish the request: worker stopped");
}

TEST(WireHeaders, ServerTime) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // kMin is the delicate value: its magnitude is one more than kMax, so negating it in 64 bits
  // would overflow.
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{1718000000000}, std::int64_t{-5100}, kMin, kMax}) {
    EXPECT_EQ(parse_server_time(format_server_time(ms)), ms) << ms;
  }
  EXPECT_EQ(format_server_time(1718000000000), "1718000000000");
  EXPECT_EQ(format_server_time(-1), "-1");
  EXPECT_EQ(format_server_time(kMin), "-9223372036854775808");

  // Parsing accepts more than formatting writes: "+42" and "007" are read, yet never come out of
  // format_server_time. One past either limit gives nullopt instead of wrapping or clamping, and
  // surrounding spaces are refused, unlike in the port setting.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(parse_server_time(text), ms) << text;
}

// The environment of one lan_port call: QIV_LAN_PORT as the case sets it.
std::optional<std::string> g_port_setting;
// A plain function captures nothing, so each case hands over its setting through the global.
std::optional<std::string> port_env(const char* name) {
  // Any other name reads as unset, so a lookup under the wrong name would yield 48620 and fail
  // cases such as "5000".
  return std::string_view(name) == "QIV_LAN_PORT" ? g_port_setting : std::nullopt;
}

TEST(WireHeaders, LanPort) {
  // Zero is a real setting, distinct from the fallback. The range check must come before narrowing
  // to 16 bits: 65536 would otherwise wrap to 0 and ask for any free port.
  const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> cases = {
      {std::nullopt, 48620},
      {"0", 0},  // any free port: what every test host asks for
      {"5000", 5000},
      {" \t5000\n", 5000},
      {"\u3000" "5000\u00a0", 5000},
      {"+5000", 5000},
      {"00080", 80},
      {"65535", 65535},
      {"65536", 48620},
      {"99999999999999999999", 48620},
      {"-1", 48620},
      {"+", 48620},
      {"++80", 48620},
      {"+-80", 48620},
      {"", 48620},
      {"   ", 48620},
      {"80a", 48620},
      {"8 0", 48620},
      {"0x50", 48620},
      {"80\xFF", 48620},
      {"\xFF", 48620},
  };
  for (const auto& [setting, port] : cases) {
    g_port_setting = setting;
    EXPECT_EQ(lan_port(&port_env), port) << setting.value_or("(unset)");
  }
  // Leaves the variable unset for any later call through port_env.
  g_port_setting.reset();
}

}  // namespace
}  // namespace qiv
