// The JSON records of fiscal reporting and of the tax rule book: the fiscal connection status
// (also the content of fiscal-status.json), the token status and the result of setting one,
// the token record sealed in fiscal-token.json, and the tax rule book state (the content of
// tax-rules.json). All direct form except the token status, which is an object value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/core/records/json.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

// The shop's fiscal connection as the relay reports it. The stage is kept as the relay's text:
// "not_started", "tests_passed", "sandbox" and "live" are the words known today, and any other
// (the empty text too) is kept unchanged.
struct FiscalCloudStatus {
  std::string stage = "not_started";
  bool sandbox = false;
  bool needs_kelvo = false;  // the shop's fiscal link needs the maker's support
  std::int64_t rulebook_version = 0;
  std::optional<std::string> software_registration_no;
};

struct FiscalTokenState {
  bool present = false;
  bool sandbox = false;
  std::optional<std::string> paused_reason;
  bool checking_connection = false;  // sending waits for the relay's status
  std::int64_t unreportable = 0;     // queued documents that build no document
};

struct FiscalTokenSetResult {
  bool needs_live_choice = false;
  std::int64_t test_rows = 0;
};

// The plain record sealed into fiscal-token.json. Each copy zeroes its token when dropped.
struct FiscalTokenOwned {
  std::string token;
  bool sandbox = false;

  ~FiscalTokenOwned() { zero_string(token); }
};

struct TaxRulesState {
  std::uint64_t version = 0;
  // The maker's payload as compact JSON text, members in the maker's order: kept and handed
  // on as text, since nothing here reads the rules.
  std::string rules;
  std::uint64_t applied_version = 0;
};

nlohmann::ordered_json fiscal_status_json(const FiscalCloudStatus& status);
// Every member may be absent and takes its default (softwareRegistrationNo also when null);
// one that is there must have its type, the stage any text. Other members are ignored.
RecordResult<FiscalCloudStatus> read_fiscal_status(const nlohmann::json& value);

// fiscal_token_status's answer: keys in ascending order. checkingConnection and unreportable are
// there only when they tell something (true, above 0), so a sender with nothing to report
// answers as it always did.
nlohmann::json fiscal_token_status_to_value(const FiscalTokenState& state);
nlohmann::ordered_json fiscal_token_set_result_json(const FiscalTokenSetResult& result);

// The compact text that fiscal-token.json seals, for the caller to keep in a SecretString; the
// text is made without leaving a stray copy of the token behind.
std::string fiscal_token_owned_text(const FiscalTokenOwned& token);
RecordResult<FiscalTokenOwned> read_fiscal_token_owned(const nlohmann::json& value);

// The whole content of tax-rules.json.
std::string tax_rules_state_text(const TaxRulesState& state);
// An object with every member, in any order, others ignored; the integers unsigned, `rules`
// any JSON value.
RecordResult<TaxRulesState> read_tax_rules_state(const nlohmann::ordered_json& value);
// The same from text (the strict reader, each object's member order kept), read in one pass
// without building the book's value.
RecordResult<TaxRulesState> read_tax_rules_state_text(std::string_view text);

}  // namespace qiv
