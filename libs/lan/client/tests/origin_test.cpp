#include "libs/lan/client/origin.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

constexpr const char* kEnterAddress = "Enter the main PC's address, for example 192.168.1.10";
constexpr const char* kPortNotNumber = "The port must be a number";

TEST(OriginForAddress, MakesOneOriginPerAddress) {
  struct Row {
    const char* address;
    const char* origin;
  };
  // The port is read as a number and written out afresh, so "+5000" gives 5000 and "007" gives 7.
  // Both ends of the range, 0 and 65535, are accepted.
  const Row rows[] = {
      {"192.168.1.10", "https://192.168.1.10:48620"},
      {"  192.168.1.10/ \t", "https://192.168.1.10:48620"},
      {"https://https://main-pc:5000///", "https://main-pc:5000"},
      {"main-pc:0", "https://main-pc:0"},
      {"main-pc:65535", "https://main-pc:65535"},
      {"192.168.1.10:+5000", "https://192.168.1.10:5000"},
      {"main-pc:007", "https://main-pc:7"},
      {"fe80::1", "https://[fe80::1]:48620"},
      {"[fe80::1]", "https://[fe80::1]:48620"},
      {"[fe80::1]:5000", "https://[fe80::1]:5000"},
      // Colons before the last one, with no "]" right before it: all of it is the host.
      {"fe80::1:5000", "https://[fe80::1:5000]:48620"},
  };
  for (const Row& row : rows) {
    auto origin = origin_for_address(row.address);
    ASSERT_TRUE(origin.ok()) << row.address << ": " << origin.error().message;
    EXPECT_EQ(origin.value(), row.origin) << row.address;
  }
}

TEST(OriginForAddress, RefusesWhatIsNoAddress) {
  struct Row {
    const char* address;
    const char* message;
  };
  const Row rows[] = {
      {"", kEnterAddress},          {"  ", kEnterAddress},          {"///", kEnterAddress},
      {"https://", kEnterAddress},  {"https:///", kEnterAddress},   {"a b", kEnterAddress},
      {"host/x", kEnterAddress},    {"a@b", kEnterAddress},         {"host?x", kEnterAddress},
      {"host#x", kEnterAddress},    {"HTTPS://host", kEnterAddress}, {"host:", kPortNotNumber},
      {"host:70000", kPortNotNumber}, {"host:65536", kPortNotNumber}, {"host:12a", kPortNotNumber},
      {"host:+", kPortNotNumber},   {"host:-1", kPortNotNumber},    {"[fe80::1]:", kPortNotNumber},
  };
  for (const Row& row : rows) {
    auto origin = origin_for_address(row.address);
    ASSERT_FALSE(origin.ok()) << row.address << " gave " << origin.value();
    EXPECT_EQ(origin.error().code, "LAN_BAD_REQUEST") << row.address;
    EXPECT_EQ(origin.error().message, row.message) << row.address;
  }
}

}  // namespace
}  // namespace qiv
