/*
 * Feeds literal bodies to the readers of wire.h and checks which are accepted, how each refusal is
 * worded and which values come out. The tables go through check_reader, which looks at the verdict
 * and the fault text alone; further parses in most tests check the fields. Lines and columns count
 * from 1, and a position is that of the last character read when the fault was noticed. Editing a
 * body can therefore shift the column its case expects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/lan/wire.h"

namespace qiv {
namespace {

using nlohmann::json;

struct Case {
  std::string body;
  std::string fault;  // "" = read; else the whole description, or the part before " at line"
};

// Runs `parse` over each case: a read, or the fault in full (when it has a position) or up
// to its position.
template <class T>
void check_reader(WireRead<T> (*parse)(std::string_view), const std::vector<Case>& cases) {
  // The readers differ just in the record they return, so one template serves them all, with T
  // deduced from the function pointer.
  for (const Case& c : cases) {
    WireRead<T> read = parse(c.body);
    if (c.fault.empty()) {
      // EXPECT_TRUE evaluates the streamed text just when the check fails, so error() is not asked
      // of a successful read. A failure is recorded and the loop goes on with the next case.
      EXPECT_TRUE(read.ok()) << c.body << "\n  " << read.error();
      continue;
    }
    // ASSERT_FALSE returns from check_reader, so a body wrongly accepted ends this table before
    // error() is called. It leaves the helper alone: the calling test still runs what follows its
    // table.
    ASSERT_FALSE(read.ok()) << c.body;
    const std::string& d = read.error();
    if (c.fault.find(" at line ") != std::string::npos) {
      EXPECT_EQ(d, c.fault) << c.body;
    } else {
      // If the description has no position, find gives npos and substr keeps the whole text, so
      // this comparison could still succeed. The next check therefore demands that a position is
      // there.
      EXPECT_EQ(d.substr(0, d.find(" at line ")), c.fault) << c.body;
      EXPECT_NE(d.find(" at line "), std::string::npos) << d;
    }
  }
}

// `levels` arrays one inside the other, the outermost included.
std::string arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(WireReaders, PairRequest) {
  check_reader(&parse_pair_request, {
      {R"({"code":"042917","deviceName":"Till","machineId":"M1-x","appVersion":"0.2.4"})", ""},
      {" \r\n\t{\"code\":\"1\",\"deviceName\":\"\",\"machineId\":\"\",\"appVersion\":\"\"} \n", ""},
      {R"({"appVersion":"v","machineId":"m","deviceName":"n","code":"c","later":{"x":[1]}})", ""},
      {R"({"code":"1","deviceName":"Till","machineId":"M1-x"})",
       "missing key 'appVersion' at line 1 column 51"},
      {"{\"code\":\"1\",\n\"deviceName\":7,\"machineId\":\"m\",\"appVersion\":\"v\"}",
       "key 'deviceName' must be a string but is 7 at line 2 column 14"},
      {R"({"code":null,"deviceName":"n","machineId":"m","appVersion":"v"})", "key 'code' must be a string but is null"},
      {"{\"code\":\"1\",\"deviceName\":\"a\",\n \"deviceName\":\"b\",\"machineId\":\"m\",\"appVersion\":\"v\"}",
       "duplicate key 'deviceName' at line 2 column 13"},
      {R"({"code":"1","deviceName":"n","machineId":"m","appVersion":"v"} x)",
       "syntax error while parsing value - invalid literal; expected end of input"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {R"(["1","n","m","v"])", "the record must be an object but is array at line 1 column 17"},
      {"{\"code\":\"1\",\"deviceName\":\"Till \xFF\",\"machineId\":\"m\",\"appVersion\":\"v\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
  });
  auto read = parse_pair_request(R"({"code":"042917","deviceName":" Till 3 ","machineId":"M1-x","appVersion":"0.2.4"})");
  // ASSERT ends the test here, before value() is called on a refused body.
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().code, "042917");
  EXPECT_EQ(read.value().device_name, " Till 3 ");  // the hub trims it, not the reader
  EXPECT_EQ(read.value().machine_id, "M1-x");
  EXPECT_EQ(read.value().app_version, "0.2.4");
}

TEST(WireReaders, PairResponse) {
  const std::string whole =
      R"({"deviceId":"d","deviceSecret":"s","storeId":"st","storeName":"n","mainName":"m","serverCertSha256":"c"})";
  check_reader(&parse_pair_response, {
      {whole, ""},
      {R"({"deviceId":"d","deviceSecret":"s","storeId":"st","storeName":"n","mainName":"m"})",
       "missing key 'serverCertSha256'"},
      {R"({"deviceId":"d","deviceSecret":["s"],"storeId":"st","storeName":"n","mainName":"m","serverCertSha256":"c"})",
       "key 'deviceSecret' must be a string but is array"},
      {whole + "\n\n}", "syntax error while parsing value - unexpected '}'; expected end of input at line 3 column 1"},
  });
  auto read = parse_pair_response(whole);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().server_cert_sha256, "c");
  EXPECT_EQ(read.value().main_name, "m");
}

TEST(WireReaders, Hello) {
  // With {} both keys are missing and appVersion is the one named, because it is looked for first.
  check_reader(&parse_hello, {
      {R"({"appVersion":"0.2.4","migrationsSha256":"ab"})", ""},
      {R"({"migrationsSha256":"ab"})", "missing key 'appVersion' at line 1 column 25"},
      {R"({"appVersion":"0.2.4"})", "missing key 'migrationsSha256'"},
      {R"({"appVersion":false,"migrationsSha256":"ab"})", "key 'appVersion' must be a string but is boolean"},
      {R"({"appVersion":"a","migrationsSha256":"ab","appVersion":"b"})", "duplicate key 'appVersion'"},
      {"{}", "missing key 'appVersion' at line 1 column 2"},
  });
}

TEST(WireReaders, HelloResponseAndItsIntegerRule) {
  // The text is pasted in unquoted, so each case picks the JSON type itself. Sixteen characters
  // come before it, which starts the value at column 17: 1.0 ends at column 19, and the 19 digits
  // of 9223372036854775808 end at column 35.
  auto body = [](const std::string& time) {
    return R"({"serverTimeMs":)" + time +
           R"(,"mainVersion":"v","storeId":"s","deviceId":"d","deviceName":"n","mainName":"m"})";
  };
  // How a refused number is printed depends on how the JSON library stored it. 9223372036854775808
  // is one above the signed maximum but fits an unsigned 64-bit integer, so its digits stay exact.
  // 18446744073709551616 and -9223372036854775809 fit neither integer type, become doubles and
  // print rounded; 1e0 is a double too and prints as 1.0. In 01 the 0 is a complete number and the
  // 1 a second one, hence a syntax error.
  check_reader(&parse_hello_response, {
      {body("1718000000000"), ""},
      {body("0"), ""},
      {body("-0"), ""},
      {body("9223372036854775807"), ""},
      {body("-9223372036854775808"), ""},
      {body("9223372036854775808"),
       "key 'serverTimeMs' must be an integer within 64 bits but is 9223372036854775808 at line 1 column 35"},
      {body("-9223372036854775809"), "key 'serverTimeMs' must be an integer within 64 bits but is -9.223372036854776e+18"},
      {body("18446744073709551616"), "key 'serverTimeMs' must be an integer within 64 bits but is 1.8446744073709552e+19"},
      {body("1.0"), "key 'serverTimeMs' must be an integer within 64 bits but is 1.0 at line 1 column 19"},
      {body("1e0"), "key 'serverTimeMs' must be an integer within 64 bits but is 1.0"},
      {body("\"5\""), "key 'serverTimeMs' must be an integer within 64 bits but is string"},
      {body("null"), "key 'serverTimeMs' must be an integer within 64 bits but is null"},
      {body("01"), "syntax error while parsing object - unexpected number literal; expected '}'"},
      {R"({"mainVersion":"v","storeId":"s","deviceId":"d","deviceName":"n","mainName":"m"})",
       "missing key 'serverTimeMs'"},
  });
  // Both ends of the range must come out exact. A detour through double would round
  // 9223372036854775807 up to 9223372036854775808.
  EXPECT_EQ(parse_hello_response(body("-9223372036854775808")).value().server_time_ms, INT64_MIN);
  EXPECT_EQ(parse_hello_response(body("9223372036854775807")).value().server_time_ms, INT64_MAX);
}

TEST(WireReaders, QueryRequest) {
  // Twenty-eight characters come before the pasted text, so params starts at column 29. A null
  // there ends at column 32, and the 127th bracket of arrays(127), which would open level 128,
  // stands at 29 + 126 = 155.
  auto with_params = [](const std::string& params) {
    return R"({"sql":"SELECT ?1","params":)" + params + R"(,"method":"all"})";
  };
  // The record is level 1 and `params` level 2: 126 arrays of params reach level 127.
  check_reader(&parse_query_request, {
      {with_params("[1,\"x\",null,{\"a\":[]}]"), ""},
      {R"({"sql":"SELECT 1","method":"get"})", ""},
      {R"({"sql":"SELECT 1","method":"no such method"})", ""},  // the hub checks the word
      {with_params(arrays(126)), ""},
      {with_params(arrays(127)), "arrays and objects nest deeper than 127 levels at line 1 column 155"},
      {with_params("null"), "key 'params' must be an array but is null at line 1 column 32"},
      {with_params("{}"), "key 'params' must be an array but is object"},
      {with_params("\"[1]\""), "key 'params' must be an array but is string"},
      {with_params(R"([{"a":1,"b":2,"a":3}])"), "duplicate key 'a' at line 1 column 45"},
      {R"({"sql":"SELECT 1","sql":"SELECT 2","method":"all"})", "duplicate key 'sql' at line 1 column 23"},
      {R"({"params":[],"method":"all"})", "missing key 'sql'"},
      {R"({"sql":"SELECT 1","params":[]})", "missing key 'method'"},
      {R"({"sql":"SELECT 1","method":1})", "key 'method' must be a string but is 1"},
      // The first fault in writing order is the one reported.
      {R"({"params":null})", "missing key 'sql'"},
      {R"({"sql":"x","params":null})", "key 'params' must be an array but is null"},
  });
  auto absent = parse_query_request(R"({"sql":"SELECT 1","method":"get"})");
  ASSERT_TRUE(absent.ok());
  // The JSON library holds an empty array and null to be unequal, so params left at null would
  // fail here.
  EXPECT_EQ(absent.value().params, json::array());
  auto read = parse_query_request(with_params("[1,\"x\",null]"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().sql, "SELECT ?1");
  EXPECT_EQ(read.value().params, json::parse(R"([1,"x",null])"));
  EXPECT_EQ(read.value().method, "all");
}

TEST(WireReaders, BatchRequestAndItsSteps) {
  // The steps value starts at column 28, after 27 fixed characters, and the columns in the table
  // below count from there.
  auto with_steps = [](const std::string& steps) { return R"({"requestId":"r-1","steps":)" + steps + "}"; };
  // A fault in a step's member names the step by its zero-based index, but a duplicate key is
  // reported by its name and position alone. Null is accepted for expectChanges and refused for
  // params.
  check_reader(&parse_batch_request, {
      {with_steps("[]"), ""},
      {with_steps(R"([{"sql":"a","params":[1],"expectChanges":1},{"sql":"b"},{"sql":"c","expectChanges":null}])"), ""},
      {with_steps(R"([{"sql":"a","expectChanges":-1}])"), ""},  // the hub refuses a negative count
      {with_steps(R"([{"sql":"a","expectChanges":1.0}])"),
       "key 'expectChanges' in steps[0] must be an integer within 64 bits but is 1.0 at line 1 column 58"},
      {with_steps(R"([{"sql":"a"},{"sql":"b","expectChanges":"1"}])"),
       "key 'expectChanges' in steps[1] must be an integer within 64 bits but is string"},
      {with_steps(R"([{"sql":"a","expectChanges":9223372036854775808}])"),
       "key 'expectChanges' in steps[0] must be an integer within 64 bits but is 9223372036854775808"},
      {with_steps("[{\"sql\":\"a\"},\n {\"params\":[]}]"), "missing key 'sql' in steps[1] at line 2 column 14"},
      {with_steps(R"([{"sql":"a","params":null}])"), "key 'params' in steps[0] must be an array but is null"},
      {with_steps(R"([{"sql":"a"},"b"])"), "steps[1] must be an object but is string at line 1 column 43"},
      {with_steps(R"({"sql":"a"})"), "key 'steps' must be an array but is object"},
      {with_steps("null"), "key 'steps' must be an array but is null"},
      {with_steps(R"([{"sql":"a","sql":"b"}])"), "duplicate key 'sql' at line 1 column 44"},
      {R"({"steps":[]})", "missing key 'requestId' at line 1 column 12"},
      {R"({"requestId":"r"})", "missing key 'steps'"},
      {R"({"requestId":"r","steps":[],"requestId":"s"})", "duplicate key 'requestId'"},
  });
  auto read = parse_batch_request(
      with_steps(R"([{"sql":"a","params":[1],"expectChanges":2},{"sql":"b"},{"sql":"c","expectChanges":null}])"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().request_id, "r-1");
  // Asserted, not just expected, because the lines below index the steps and reading past the end
  // is undefined.
  ASSERT_EQ(read.value().steps.size(), 3u);
  EXPECT_EQ(read.value().steps[0].params, json::array({1}));
  // An empty optional never equals 2, so this also shows that the count is present.
  EXPECT_EQ(read.value().steps[0].expect_changes, 2);
  EXPECT_EQ(read.value().steps[1].params, json::array());
  // The second step leaves the key out and the third gives null; both must end as an empty
  // optional.
  EXPECT_FALSE(read.value().steps[1].expect_changes);
  EXPECT_FALSE(read.value().steps[2].expect_changes);
}

TEST(WireReaders, CallRequest) {
  // A repeated key is refused even when both values are equal, as with the inner b, whose second
  // name ends at column 37. A later args does not replace an earlier one either.
  check_reader(&parse_call_request, {
      {R"({"command":"list_backups"})", ""},
      {R"({"command":"create_backup","args":{"note":"x"}})", ""},
      {R"({"args":{}})", "missing key 'command'"},
      {R"({"command":["list_backups"]})", "key 'command' must be a string but is array"},
      {R"({"command":"c","args":{"a":1},"args":null})", "duplicate key 'args'"},
      {R"({"command":"c","args":{"a":{"b":1,"b":1}}})", "duplicate key 'b' at line 1 column 37"},
  });
  // Absent and null args give the same record, so code that receives it cannot tell them apart.
  EXPECT_TRUE(parse_call_request(R"({"command":"list_backups"})").value().args.is_null());
  EXPECT_TRUE(parse_call_request(R"({"command":"list_backups","args":null})").value().args.is_null());
  EXPECT_EQ(parse_call_request(R"({"command":"c","args":[1,{"k":"v"}]})").value().args,
            json::parse(R"([1,{"k":"v"}])"));
}

TEST(WireReaders, ErrorBodyAndPlainAnswers) {
  // The body that starts with "Failed to buffer" is the server's plain answer to an overlong
  // request, kBodyBufferFailed followed by kBodyLengthLimit. It is not JSON, so the reader returns
  // a fault and no ErrorBody.
  check_reader(&parse_error_body, {
      {R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired with the main PC"})", ""},
      {" {\"code\":\"X\",\"message\":\"\",\"detail\":1}\r\n", ""},
      {R"({"code":"X"})", "missing key 'message'"},
      {R"({"message":"m"})", "missing key 'code'"},
      {R"({"code":"X","message":"m"}{})", "syntax error while parsing value - unexpected '{'; expected end of input"},
      {"Failed to buffer the request body: length limit exceeded", "syntax error while parsing value - invalid literal"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  });
  auto read = parse_error_body(R"({"code":"LAN_REVOKED","message":"gone"})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().code, "LAN_REVOKED");
  EXPECT_EQ(read.value().message, "gone");

  // An answer value need not be an object: arrays and a bare null are read as they stand.
  EXPECT_EQ(parse_answer_value(" [[1,\"a\"],[2,null]] ").value(), json::parse(R"([[1,"a"],[2,null]])"));
  EXPECT_EQ(parse_answer_value("null").value(), json(nullptr));
  EXPECT_EQ(parse_answer_value(std::string(kEmptyObjectBody)).value(), json::object());
  // Here the outermost array is itself level 1, with no record around it, so 127 arrays fit and
  // the 128th bracket, at column 128, is refused. Inside a query's params the limit comes one
  // array sooner.
  EXPECT_TRUE(parse_answer_value(arrays(127)).ok());
  EXPECT_EQ(parse_answer_value(arrays(128)).error(),
            "arrays and objects nest deeper than 127 levels at line 1 column 128");
  EXPECT_EQ(parse_answer_value(R"([{"id":1,"id":2}])").error(), "duplicate key 'id' at line 1 column 13");
}

}  // namespace
}  // namespace qiv
