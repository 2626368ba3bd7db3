/*
 * Turns the JSON body of a message into its record, or into an error text. A parser passes
 * read_record a function that builds the struct from a RecordReader. read_record parses the body,
 * requires an object, runs that function and only then looks at the fault the accessors may have
 * left. Keys no parser asks for are not reported here.
 */
#include <utility>

#include "libs/lan/wire.h"
#include "libs/lan/wire_record_reader.h"
#include "libs/platform/json_text.h"

namespace qiv {

using wire_detail::RecordReader;

namespace {

// The body as one record: `read` takes its members in writing order, so the first fault in
// that order is the one reported.
template <class Read>
auto read_record(std::string_view body, Read&& read) -> WireRead<decltype(read(std::declval<RecordReader&>()))> {
  // Kept as a mutable local because the accessors move texts and arrays out of it while the record
  // is being built.
  Result<nlohmann::json, std::string> value = json_text_to_value_strict(body, kWireNestingLimit);
  if (!value.ok()) return err(std::move(value).error());
  if (!value.value().is_object()) {
    return err("the record must be an object but is " + std::string(value.value().type_name()) +
               json_text_where(body, {}));
  }
  std::optional<std::string> fault;
  RecordReader members(body, value.value(), fault);
  auto record = read(members);
  // After a fault the accessors go on returning empty values, so `record` may look complete and
  // must be dropped here.
  if (fault) return err(std::move(*fault));
  return record;
}

}  // namespace

WireRead<PairRequest> parse_pair_request(std::string_view body) {
  return read_record(body, [](RecordReader& m) {
    // Braces evaluate their items from left to right, which fixes the reading order; the items
    // must also follow the order of the struct's fields.
    return PairRequest{m.text("code"), m.text("deviceName"), m.text("machineId"), m.text("appVersion")};
  });
}

WireRead<PairResponse> parse_pair_response(std::string_view body) {
  return read_record(body, [](RecordReader& m) {
    return PairResponse{m.text("deviceId"),  m.text("deviceSecret"), m.text("storeId"),
                        m.text("storeName"), m.text("mainName"),     m.text("serverCertSha256")};
  });
}

WireRead<Hello> parse_hello(std::string_view body) {
  return read_record(body, [](RecordReader& m) { return Hello{m.text("appVersion"), m.text("migrationsSha256")}; });
}

WireRead<HelloResponse> parse_hello_response(std::string_view body) {
  return read_record(body, [](RecordReader& m) {
    return HelloResponse{m.integer("serverTimeMs"), m.text("mainVersion"), m.text("storeId"),
                         m.text("deviceId"),        m.text("deviceName"),  m.text("mainName")};
  });
}

WireRead<QueryRequest> parse_query_request(std::string_view body) {
  return read_record(body, [](RecordReader& m) {
    return QueryRequest{m.text("sql"), m.optional_array("params"), m.text("method")};
  });
}

WireRead<BatchRequest> parse_batch_request(std::string_view body) {
  return read_record(body, [](RecordReader& m) {
    // "steps" must be present but may be empty; a step without "expectChanges", or with null
    // there, gets no expected count.
    return BatchRequest{m.text("requestId"), m.objects<Step>("steps", [](RecordReader& s) {
                          return Step{s.text("sql"), s.optional_array("params"), s.optional_integer("expectChanges")};
                        })};
  });
}

WireRead<CallRequest> parse_call_request(std::string_view body) {
  return read_record(body, [](RecordReader& m) { return CallRequest{m.text("command"), m.optional_any("args")}; });
}

WireRead<ErrorBody> parse_error_body(std::string_view body) {
  return read_record(body, [](RecordReader& m) { return ErrorBody{m.text("code"), m.text("message")}; });
}

// An answer may be any JSON value, so the object check of read_record does not apply.
WireRead<nlohmann::json> parse_answer_value(std::string_view body) {
  return json_text_to_value_strict(body, kWireNestingLimit);
}

}  // namespace qiv
