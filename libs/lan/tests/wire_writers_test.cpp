/*
 * Checks the writers of wire.h byte for byte: against literal bodies, against the JSON library's
 * own escaping, and by sending records through the matching readers and writing them again. Key
 * order, escapes and the absence of spaces all count, so JSON that merely means the same fails.
 * The counter's writers return a result to unwrap with value(), while the hub's return the text
 * itself, which is why the two groups are called differently.
 */
#include <gtest/gtest.h>

#include <string>

#include "libs/lan/wire.h"

namespace qiv {
namespace {

using nlohmann::json;
using namespace std::string_literals;

const char* kMachine = "M1-0123456789abcdef-fedcba9876543210-00112233aabbccdd";

TEST(WireWriters, CounterRecordsAsGoldenBytes) {
  // The s suffix makes the first piece a std::string; without it the + would try to add two
  // character pointers and not compile.
  EXPECT_EQ(write_pair_request({"042917", "Counter 2", kMachine, "0.2.4"}).value(),
            R"({"code":"042917","deviceName":"Counter 2","machineId":")"s + kMachine + R"(","appVersion":"0.2.4"})");
  EXPECT_EQ(write_hello({"0.2.4", std::string(64, 'a')}).value(),
            R"({"appVersion":"0.2.4","migrationsSha256":")" + std::string(64, 'a') + "\"}");

  // A control character, a quote and non-ASCII text in the statement; params written even
  // when there are none.
  EXPECT_EQ(write_query_request({"SELECT name FROM products WHERE name = 'پیناڈول\t\x01\"'", json::array(), "all"}).value(),
            R"({"sql":"SELECT name FROM products WHERE name = 'پیناڈول\t\u0001\"'","params":[],"method":"all"})");
  // nlohmann::json keeps object keys sorted, so the parameter given as b, a is written as a, b.
  EXPECT_EQ(write_query_request({"SELECT ?1, ?2, ?3", json::parse(R"([1,"x",null,{"b":[2.5],"a":true}])"), "get"})
                .value(),
            R"({"sql":"SELECT ?1, ?2, ?3","params":[1,"x",null,{"a":true,"b":[2.5]}],"method":"get"})");

  // The three steps cover a positive count, no check at all and a negative count, which the writer
  // passes on unchanged.
  BatchRequest plan{"0190f3a2-7c41-7d1e-9b2a-5f6e7d8c9b0a",
                    {Step{"UPDATE batches SET qty = qty - ?1 WHERE id = ?2", json::array({1, "b1"}), 1},
                     Step{"INSERT INTO audit_log (note) VALUES ('x')", json::array(), std::nullopt},
                     Step{"DELETE FROM carts", json::array(), -3}}};
  // The second step's SQL ends in a parenthesis followed by a quote, which would close a plain raw
  // literal early; the j delimiter prevents that.
  EXPECT_EQ(write_batch_request(plan).value(),
            R"({"requestId":"0190f3a2-7c41-7d1e-9b2a-5f6e7d8c9b0a","steps":[)"
            R"({"sql":"UPDATE batches SET qty = qty - ?1 WHERE id = ?2","params":[1,"b1"],"expectChanges":1},)"
            R"j({"sql":"INSERT INTO audit_log (note) VALUES ('x')","params":[]},)j"
            R"({"sql":"DELETE FROM carts","params":[],"expectChanges":-3}]})");
  EXPECT_EQ(write_batch_request({"r", {}}).value(), R"({"requestId":"r","steps":[]})");

  EXPECT_EQ(write_call_request({"list_backups", nullptr}).value(), R"({"command":"list_backups","args":null})");
  EXPECT_EQ(write_call_request({"verify_recovery_code", json{{"code", "ABCD-EFGH"}}}).value(),
            R"({"command":"verify_recovery_code","args":{"code":"ABCD-EFGH"}})");
}

TEST(WireWriters, HubRecordsAsGoldenBytes) {
  EXPECT_EQ(write_pair_response({"dev-7", std::string(64, 'f'), "store-1", "Shifa Pharmacy", "Front desk",
                                 std::string(64, '0')}),
            R"({"deviceId":"dev-7","deviceSecret":")" + std::string(64, 'f') +
                R"(","storeId":"store-1","storeName":"Shifa Pharmacy","mainName":"Front desk","serverCertSha256":")" +
                std::string(64, '0') + "\"}");
  EXPECT_EQ(write_hello_response({1718000000000, "0.2.4", "store-1", "dev-7", "Counter 2", "Front desk"}),
            R"({"serverTimeMs":1718000000000,"mainVersion":"0.2.4","storeId":"store-1","deviceId":"dev-7",)"
            R"("deviceName":"Counter 2","mainName":"Front desk"})");
  EXPECT_EQ(write_hello_response({-1, "", "", "", "", ""}),
            R"({"serverTimeMs":-1,"mainVersion":"","storeId":"","deviceId":"","deviceName":"","mainName":""})");
  EXPECT_EQ(write_error_body({"LAN_BAD_REQUEST", "bad request: line\nnext \\ \"q\" é"}),
            R"({"code":"LAN_BAD_REQUEST","message":"bad request: line\nnext \\ \"q\" é"})");
  // ordered_json keeps keys as they were inserted, so z stays before a. With nlohmann::json the
  // order would be lost before the writer saw it.
  EXPECT_EQ(write_answer_value(nlohmann::ordered_json::parse(R"([["b",1],{"z":null,"a":2}])")),
            R"([["b",1],{"z":null,"a":2}])");
}

TEST(WireWriters, EscapeEveryAsciiByteAsTheJsonLibraryDoes) {
  std::string all;
  // Covers 0x01 to 0x7F: control characters, quote, backslash and DEL as well as the printable
  // ones.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  nlohmann::ordered_json same = {{"code", all}, {"message", "ü€𝄞" + all}};
  EXPECT_EQ(write_error_body({all, "ü€𝄞" + all}), same.dump());
  // ordered_json is needed for the comparison, as sorted keys would put appVersion first.
  EXPECT_EQ(write_pair_request({all, "", "", ""}).value(),
            nlohmann::ordered_json({{"code", all}, {"deviceName", ""}, {"machineId", ""}, {"appVersion", ""}}).dump());
}

TEST(WireWriters, TextThatIsNotUtf8) {
  // The counter sends nothing in place of what it was asked to send.
  struct Case {
    // The writers run while the array is built, so the loop below just compares stored results.
    const char* name;
    WireWrite written;
    std::string error;
  };
  // The bad bytes differ in kind: 0xFF and 0xF5 never occur in UTF-8, 0xC3 lacks its second byte,
  // ED A0 80 encodes a surrogate, C0 AF is an overlong form and 0x80 continues nothing. The error
  // names a key of the record or step, even for text nested deeper, and gives no step index. With
  // two bad members the one written first is named.
  const Case cases[] = {
      {"pair", write_pair_request({"1", "Till \xFF", "", ""}), "'deviceName' holds text that is not valid UTF-8"},
      {"hello", write_hello({"0.2.4", "\xC3"}), "'migrationsSha256' holds text that is not valid UTF-8"},
      {"sql", write_query_request({"SELECT '\xED\xA0\x80'", json::array(), "all"}),
       "'sql' holds text that is not valid UTF-8"},
      {"a parameter", write_query_request({"SELECT ?", json::array({"ok", json{{"k", "\xC0\xAF"}}}), "all"}),
       "'params' holds text that is not valid UTF-8"},
      {"the first of two", write_query_request({"\xFF", json::array({"\xFF"}), "all"}),
       "'sql' holds text that is not valid UTF-8"},
      {"a step", write_batch_request({"r", {Step{"SELECT 1", json::array(), 1}, Step{"x\x80", json::array(), {}}}}),
       "'sql' holds text that is not valid UTF-8"},
      {"the arguments", write_call_request({"create_backup", json{{"note", "\xF5"}}}),
       "'args' holds text that is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.written.ok()) << c.name;
    EXPECT_EQ(c.written.error(), c.error) << c.name;
  }

  // The hub answers anyway: each ill-formed part becomes one U+FFFD.
  EXPECT_EQ(write_error_body({"DB_ERROR", "bad \xFF, cut \xE0\x80, end \xF0\x9F\x92"}),
            "{\"code\":\"DB_ERROR\",\"message\":\"bad \uFFFD, cut \uFFFD\uFFFD, end \uFFFD\"}");
  EXPECT_EQ(write_pair_response({"d", "s", "st", "Caf\xE9", "m", "c"}),
            "{\"deviceId\":\"d\",\"deviceSecret\":\"s\",\"storeId\":\"st\",\"storeName\":\"Caf\uFFFD\","
            "\"mainName\":\"m\",\"serverCertSha256\":\"c\"}");
  // dump() throws on such text by default, so this also shows that the writer does not leave it at
  // that.
  EXPECT_EQ(write_answer_value(nlohmann::ordered_json::array({"a\xFF"})), "[\"a\uFFFD\"]");
}

TEST(WireWriters, WhatEachEndWritesTheOtherReadsBack) {
  const PairRequest pair{"042917", "Counter \"2\"\n", kMachine, "0.2.4"};
  const QueryRequest query{"SELECT ?1", json::parse(R"([9223372036854775807,-9223372036854775808,"ü",[[]],{}])"),
                           "values"};
  const BatchRequest batch{"req-1", {Step{"a", json::array({1.5}), std::nullopt}, Step{"b", json::array(), 0}}};
  const CallRequest call{"cloud_status", json{{"x", json::array({true, nullptr})}}};
  const PairResponse paired{"dev-1", "secret", "s1", "Store", "Main", std::string(64, 'e')};
  // Written as a subtraction because 9223372036854775808 alone does not fit a signed 64-bit type,
  // and the minus sign would be applied after it.
  const HelloResponse hello{-9223372036854775807 - 1, "0.2.4", "s1", "dev-1", "Till", "Main"};
  const ErrorBody error{"LAN_REVOKED", "removed\tby the owner"};

  // Each record is written, read and written again, and the two texts compared. A member that the
  // writer left out would go unnoticed this way, hence the field checks at the end.
  EXPECT_EQ(write_pair_request(parse_pair_request(write_pair_request(pair).value()).value()).value(),
            write_pair_request(pair).value());
  EXPECT_EQ(write_hello(parse_hello(write_hello({"1", "2"}).value()).value()).value(), write_hello({"1", "2"}).value());
  EXPECT_EQ(write_query_request(parse_query_request(write_query_request(query).value()).value()).value(),
            write_query_request(query).value());
  EXPECT_EQ(write_batch_request(parse_batch_request(write_batch_request(batch).value()).value()).value(),
            write_batch_request(batch).value());
  EXPECT_EQ(write_call_request(parse_call_request(write_call_request(call).value()).value()).value(),
            write_call_request(call).value());
  EXPECT_EQ(write_pair_response(parse_pair_response(write_pair_response(paired)).value()), write_pair_response(paired));
  EXPECT_EQ(write_hello_response(parse_hello_response(write_hello_response(hello)).value()),
            write_hello_response(hello));
  EXPECT_EQ(write_error_body(parse_error_body(write_error_body(error)).value()), write_error_body(error));

  // The values themselves, not only their texts.
  auto read_batch = parse_batch_request(write_batch_request(batch).value());
  ASSERT_TRUE(read_batch.ok());
  ASSERT_EQ(read_batch.value().steps.size(), 2u);
  EXPECT_FALSE(read_batch.value().steps[0].expect_changes);
  // A count of 0 is a real check and must not turn into the empty optional of the step before it.
  EXPECT_EQ(read_batch.value().steps[1].expect_changes, 0);
  EXPECT_EQ(parse_hello_response(write_hello_response(hello)).value().server_time_ms, hello.server_time_ms);
  EXPECT_EQ(parse_pair_request(write_pair_request(pair).value()).value().device_name, pair.device_name);
}

}  // namespace
}  // namespace qiv
