/*
 * Writes the wire records as compact JSON, with the key names the parsers look for. Requests are
 * built with BadUtf8::Fail and return finish()'s result, so a bad text reaches the caller as an
 * error. Responses and error bodies use Replace and return a plain string. The order of the
 * chained calls is the order of the members in the text.
 */
#include "libs/lan/wire.h"
#include "libs/lan/wire_json_writer.h"

namespace qiv {

using wire_detail::BadUtf8;
using wire_detail::JsonWriter;

namespace {

// Hub writers never fail: every text goes through Replace.
std::string hub_text(JsonWriter&& writer) { return std::move(writer).finish().value(); }

}  // namespace

WireWrite write_pair_request(const PairRequest& r) {
  JsonWriter w(BadUtf8::Fail);
  w.begin_object()
      .text("code", r.code)
      .text("deviceName", r.device_name)
      .text("machineId", r.machine_id)
      .text("appVersion", r.app_version)
      .end_object();
  // finish() can only be called on an rvalue and moves the text out, so the writer is spent
  // afterwards.
  return std::move(w).finish();
}

WireWrite write_hello(const Hello& r) {
  JsonWriter w(BadUtf8::Fail);
  w.begin_object().text("appVersion", r.app_version).text("migrationsSha256", r.migrations_sha256).end_object();
  return std::move(w).finish();
}

WireWrite write_query_request(const QueryRequest& r) {
  JsonWriter w(BadUtf8::Fail);
  w.begin_object().text("sql", r.sql).value("params", r.params).text("method", r.method).end_object();
  return std::move(w).finish();
}

WireWrite write_batch_request(const BatchRequest& r) {
  JsonWriter w(BadUtf8::Fail);
  w.begin_object().text("requestId", r.request_id).begin_array("steps");
  // The writer places the commas: begin_object adds one before each step but the first, so two
  // steps give [{...},{...}] and no steps give [].
  for (const Step& step : r.steps) {
    w.begin_object().text("sql", step.sql).value("params", step.params);
    // Left out when there is no expected count, which the parser reads back as none; a count of 0
    // is still written.
    if (step.expect_changes) w.integer("expectChanges", *step.expect_changes);
    w.end_object();
  }
  w.end_array().end_object();
  return std::move(w).finish();
}

WireWrite write_call_request(const CallRequest& r) {
  JsonWriter w(BadUtf8::Fail);
  // Null arguments are written as "args":null, and the parser gives null for that as it does for
  // an absent member.
  w.begin_object().text("command", r.command).value("args", r.args).end_object();
  return std::move(w).finish();
}

std::string write_pair_response(const PairResponse& r) {
  JsonWriter w(BadUtf8::Replace);
  w.begin_object()
      .text("deviceId", r.device_id)
      .text("deviceSecret", r.device_secret)
      .text("storeId", r.store_id)
      .text("storeName", r.store_name)
      .text("mainName", r.main_name)
      .text("serverCertSha256", r.server_cert_sha256)
      .end_object();
  return hub_text(std::move(w));
}

std::string write_hello_response(const HelloResponse& r) {
  JsonWriter w(BadUtf8::Replace);
  w.begin_object()
      .integer("serverTimeMs", r.server_time_ms)
      .text("mainVersion", r.main_version)
      .text("storeId", r.store_id)
      .text("deviceId", r.device_id)
      .text("deviceName", r.device_name)
      .text("mainName", r.main_name)
      .end_object();
  return hub_text(std::move(w));
}

std::string write_error_body(const ErrorBody& body) {
  JsonWriter w(BadUtf8::Replace);
  w.begin_object().text("code", body.code).text("message", body.message).end_object();
  return hub_text(std::move(w));
}

std::string write_answer_value(const nlohmann::ordered_json& value) {
  // -1 keeps the text on one line without spaces, false leaves non-ASCII characters unescaped, and
  // `replace` writes U+FFFD for ill-formed UTF-8 where the default would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qiv
