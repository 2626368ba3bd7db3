#include "libs/core/records/fiscal.h"

#include "libs/platform/json_compact_text.h"
#include "libs/platform/json_text.h"

namespace qiv {

nlohmann::ordered_json fiscal_status_json(const FiscalCloudStatus& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["stage"] = s.stage;
  j["sandbox"] = s.sandbox;
  j["needsKelvo"] = s.needs_kelvo;
  j["rulebookVersion"] = s.rulebook_version;
  j["softwareRegistrationNo"] = or_null(s.software_registration_no);
  return j;
}

RecordResult<FiscalCloudStatus> read_fiscal_status(const nlohmann::json& value) {
  return read_record([&] {
    // Every member is optional: an older or newer relay may leave one out, and the shop then
    // sees the default rather than no status at all. A member that is there must have its type.
    RecordFields f(value, 5, 0);
    FiscalCloudStatus s;
    if (const auto* v = f.find(0, "stage")) s.stage = json_text(*v);
    if (const auto* v = f.find(1, "sandbox")) s.sandbox = json_bool(*v);
    if (const auto* v = f.find(2, "needsKelvo")) s.needs_kelvo = json_bool(*v);
    if (const auto* v = f.find(3, "rulebookVersion")) s.rulebook_version = json_i64(*v);
    s.software_registration_no = f.optional_text(4, "softwareRegistrationNo");
    return s;
  });
}

nlohmann::json fiscal_token_status_to_value(const FiscalTokenState& s) {
  nlohmann::json j = nlohmann::json::object();
  j["present"] = s.present;
  j["sandbox"] = s.sandbox;
  j["pausedReason"] = or_null(s.paused_reason);
  if (s.checking_connection) j["checkingConnection"] = true;
  if (s.unreportable > 0) j["unreportable"] = s.unreportable;
  return j;
}

nlohmann::ordered_json fiscal_token_set_result_json(const FiscalTokenSetResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["needsLiveChoice"] = r.needs_live_choice;
  j["testRows"] = r.test_rows;
  return j;
}

std::string fiscal_token_owned_text(const FiscalTokenOwned& t) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["token"] = t.token;
  j["sandbox"] = t.sandbox;
  return secret_record_text(j);
}

RecordResult<FiscalTokenOwned> read_fiscal_token_owned(const nlohmann::json& value) {
  return read_record([&] {
    RecordFields f(value, 2, 2);
    FiscalTokenOwned t;
    t.token = f.text(0, "token");
    t.sandbox = f.boolean(1, "sandbox");
    return t;
  });
}

std::string tax_rules_state_text(const TaxRulesState& state) {
  // The bytes the JSON library writes for {"version", "rules", "appliedVersion"}.
  return R"({"version":)" + std::to_string(state.version) + R"(,"rules":)" + state.rules + R"(,"appliedVersion":)" +
         std::to_string(state.applied_version) + "}";
}

RecordResult<TaxRulesState> read_tax_rules_state(const nlohmann::ordered_json& value) {
  return read_record([&] {
    // at() names a missing member and refuses anything but an object; the integers are
    // checked as plain values by the shared reader.
    TaxRulesState s;
    s.version = json_u64(nlohmann::json(value.at("version")));
    s.rules = record_text(value.at("rules"));
    s.applied_version = json_u64(nlohmann::json(value.at("appliedVersion")));
    return s;
  });
}

RecordResult<TaxRulesState> read_tax_rules_state_text(std::string_view text) {
  JsonCompactText compact;
  if (auto read = json_text_read_strict(text, kJsonNestingLimit, compact); !read.ok()) {
    return err(std::string(nlohmann::json::parse_error::create(101, 0, read.error(), nullptr).what()));
  }
  const std::optional<std::uint64_t> version = compact.unsigned_member("version");
  const std::optional<std::uint64_t> applied = compact.unsigned_member("appliedVersion");
  const JsonCompactText::Member* rules = compact.member("rules");
  // Anything else is refused by the value reader, in its words; a book that reads is never
  // sent there.
  if (!version || !applied || rules == nullptr) {
    auto value = json_text_to_ordered_value_strict(text, kJsonNestingLimit);
    if (!value.ok()) return err(std::string(nlohmann::json::parse_error::create(101, 0, value.error(), nullptr).what()));
    return read_tax_rules_state(value.value());
  }
  return TaxRulesState{*version, std::string(compact.member_text(*rules)), *applied};
}

}  // namespace qiv
