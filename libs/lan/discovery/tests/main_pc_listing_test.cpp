// The listing rules on fixed resolutions: address order, grouping by service, duplicates, TXT
// reading and the store match that ends a browse.
#include "libs/lan/discovery/main_pc_listing.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

// These two set the `ipv6` flag by hand; the listing goes by the flag and never inspects the text.
ServiceAddress v4(std::string text) { return {false, std::move(text)}; }
ServiceAddress v6(std::string text) { return {true, std::move(text)}; }

// The TXT defaults to empty because the address cases do not look at it.
ServiceResolution resolved(std::string name, std::vector<ServiceAddress> addresses, std::uint16_t port,
                           std::vector<std::string> txt = {}) {
  return {std::move(name), std::move(addresses), port, std::move(txt)};
}

// Two complete TXT sets with different store ids, so a test can tell which service an entry came
// from.
const std::vector<std::string> kStoreA = {"store=Shifa Pharmacy", "main=Front desk", "v=0.2.4", "sid=store-a"};
const std::vector<std::string> kStoreB = {"store=Noor Medical", "main=Back office", "v=0.2.3", "sid=store-b"};

// Each case feeds resolutions in arrival order and compares the addresses of the resulting
// entries, which checks merging, skipping and order at once.
TEST(MainPcListing, ListsEachServiceOnceAtItsFirstAddressSkippingWhatCannotBeReached) {
  struct Case {
    const char* what;
    std::vector<ServiceResolution> resolutions;
    std::vector<std::string> addresses;  // of the entries, in order
  };
  const std::vector<Case> cases = {
      {"IPv4 before IPv6, then by text (character by character: 192.168 < 20.)",
       {resolved("a", {v6("fe80::1"), v4("20.0.0.1"), v4("192.168.1.20"), v6("::1")}, 48620)},
       {"192.168.1.20:48620"}},
      {"only IPv6: in brackets", {resolved("a", {v6("fe80::2"), v6("fe80::10")}, 48620)}, {"[fe80::10]:48620"}},
      {"one service resolved once per interface, each with one address: listed once",
       {resolved("a", {v4("192.168.1.20")}, 48620), resolved("a", {v4("10.0.0.5")}, 48620)},
       {"10.0.0.5:48620"}},
      {"one service resolved again at the same address: listed once",
       {resolved("a", {v4("10.0.0.5")}, 48620), resolved("b", {v4("10.0.0.9")}, 48620),
        resolved("a", {v4("10.0.0.5")}, 48620)},
       {"10.0.0.5:48620", "10.0.0.9:48620"}},
      {"a service without addresses is skipped", {resolved("a", {}, 48620), resolved("b", {v4("10.0.0.9")}, 1)},
       {"10.0.0.9:1"}},
      {"two services at one address and port: the first found is kept",
       {resolved("b", {v4("10.0.0.5")}, 48620), resolved("a", {v4("10.0.0.5")}, 48620)},
       {"10.0.0.5:48620"}},
      {"the same address on another port is another main PC",
       {resolved("a", {v4("10.0.0.5")}, 48620), resolved("b", {v4("10.0.0.5")}, 48621)},
       {"10.0.0.5:48620", "10.0.0.5:48621"}},
      {"entries keep the order their services were first found",
       {resolved("z", {v4("10.0.0.9")}, 1), resolved("a", {v4("10.0.0.1")}, 1), resolved("z", {v4("10.0.0.2")}, 1)},
       {"10.0.0.2:1", "10.0.0.1:1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> addresses;
    for (const FoundMainPc& f : list_main_pcs(c.resolutions)) addresses.push_back(f.address);
    // Comparing whole vectors also catches an entry too many or too few; `what` names the failing
    // row.
    EXPECT_EQ(addresses, c.addresses) << c.what;
  }
}

// Service, address and port are the same in each case, so only the TXT items can change the
// outcome. An item that is missing must give an empty text and must not drop the entry.
TEST(MainPcListing, ReadsTheTxtValuesAndLeavesMissingOnesEmpty) {
  struct Case {
    const char* what;
    std::vector<std::string> txt;
    FoundMainPc expected;
  };
  // "store=A = B " splits at its first "=" and keeps its trailing space, and "store=other" is
  // never reached. In the last case "sid2" must not pass for "sid", nor "SID" or "Store" for their
  // lower-case keys.
  const std::vector<Case> cases = {
      {"all four", kStoreA, {"Shifa Pharmacy", "Front desk", "10.0.0.5:48620", "0.2.4", "store-a"}},
      {"none", {}, {"", "", "10.0.0.5:48620", "", ""}},
      {"bare keys and an empty value", {"store", "main=", "v=0.2.4"}, {"", "", "10.0.0.5:48620", "0.2.4", ""}},
      {"a value holding '=' and spaces; the first item of a key wins",
       {"store=A = B ", "store=other", "sid=x=y"},
       {"A = B ", "", "10.0.0.5:48620", "", "x=y"}},
      {"keys compare exactly", {"SID=store-a", "sid2=store-a", "Store=X"}, {"", "", "10.0.0.5:48620", "", ""}},
  };
  for (const Case& c : cases) {
    auto found = list_main_pcs({resolved("svc", {v4("10.0.0.5")}, 48620, c.txt)});
    // ASSERT rather than EXPECT, because found[0] below would be out of range on an empty list.
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].store_name, c.expected.store_name) << c.what;
    EXPECT_EQ(found[0].main_name, c.expected.main_name) << c.what;
    EXPECT_EQ(found[0].address, c.expected.address) << c.what;
    EXPECT_EQ(found[0].version, c.expected.version) << c.what;
    EXPECT_EQ(found[0].store_id, c.expected.store_id) << c.what;
  }
}

TEST(MainPcListing, AServiceResolvedAgainTakesItsLatestPortAndTxt) {
  // The same address twice makes one entry, so the port has to move from 48620 to 48700 within it.
  // The second TXT replaces the first as a whole: values it lacks, such as "main", are not carried
  // over from kStoreA.
  auto found = list_main_pcs({resolved("a", {v4("10.0.0.5")}, 48620, kStoreA),
                              resolved("a", {v4("10.0.0.5")}, 48700, {"store=Renamed", "sid=store-a"})});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, "10.0.0.5:48700");
  EXPECT_EQ(found[0].store_name, "Renamed");
}

TEST(MainPcListing, TheStoreMatchIsTheFirstEntryWithThatExactStoreId) {
  auto found = list_main_pcs({resolved("untagged", {v4("10.0.0.1")}, 1), resolved("b", {v4("10.0.0.2")}, 2, kStoreB),
                              resolved("a", {v4("10.0.0.3")}, 3, kStoreA),
                              resolved("a-copy", {v4("10.0.0.4")}, 4, kStoreA)});
  struct Case {
    const char* store_id;
    std::optional<std::string> address;
  };
  // "STORE-A" shows that case counts, and "store-" that a mere prefix is no match.
  const std::vector<Case> cases = {
      {"store-a", "10.0.0.3:3"}, {"store-b", "10.0.0.2:2"}, {"STORE-A", std::nullopt},
      {"store-", std::nullopt},  {"unknown", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(store_match(found, c.store_id), c.address) << c.store_id;
}

}  // namespace
}  // namespace qiv
