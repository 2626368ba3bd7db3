/*
 * Translates transfer states, inbox entries, claims and branches between C++ structs and JSON.
 * Reading runs through a RecordFields view in which a field has both a position and a name; the
 * public readers of a record differ in the RecordForm they hand to its shared reader. Bad input is
 * signalled by throwing inside the lambda given to read_record, so the field code has no error
 * branches. Writing picks the key order by type: nlohmann::json sorts its keys, while ordered_json
 * keeps the order of insertion.
 */
#include "libs/core/records/transfer.h"

namespace qiv {

namespace {

// Insertion order is the output order here, so storeId comes before name; a plain nlohmann::json
// would put name first.
nlohmann::ordered_json branch_json(const Branch& b) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["storeId"] = b.store_id;
  j["name"] = b.name;
  return j;
}

// Positions run from 0 to 9. The first five, id to status, are required. This count is also the
// index under which the claim reader asks for "payload", one past the last position of the state.
constexpr std::size_t kTransferStateFields = 10;
constexpr std::size_t kTransferStateRequired = 5;

// Works on a prepared view rather than on a JSON value, so the claim reader can run it over an
// object that also holds the payload. The indexes are the layout of the array form: moving one
// changes what arrays mean, though objects would still read the same.
TransferState transfer_state_from(const RecordFields& f) {
  TransferState s;
  s.id = f.text(0, "id");
  s.transfer_no = f.text(1, "transferNo");
  s.from_store_id = f.text(2, "fromStoreId");
  s.to_store_id = f.text(3, "toStoreId");
  s.status = f.text(4, "status");
  s.registered_at = f.optional_i64(5, "registeredAt");
  s.claimed_at = f.optional_i64(6, "claimedAt");
  s.received_at = f.optional_i64(7, "receivedAt");
  s.cancelled_at = f.optional_i64(8, "cancelledAt");
  s.receipt_summary = f.optional_any(9, "receiptSummary");
  return s;
}

RecordResult<TransferState> read_transfer_state_as(const nlohmann::json& value, RecordForm form) {
  return read_record([&] {
    return transfer_state_from(RecordFields(value, kTransferStateFields, kTransferStateRequired, form));
  });
}

RecordResult<TransferInboxItem> read_transfer_inbox_item_as(const nlohmann::json& value,
                                                            RecordForm form) {
  return read_record([&] {
    // Nine positions, seven required: an array of seven elements leaves `claimed` false and
    // claimed_at empty. `completed` is not read, so it keeps its default of false until the caller
    // sets it.
    RecordFields f(value, 9, 7, form);
    TransferInboxItem item;
    item.id = f.text(0, "id");
    item.transfer_no = f.text(1, "transferNo");
    item.from_store_id = f.text(2, "fromStoreId");
    item.from_store_name = f.text(3, "fromStoreName");
    item.sent_at = f.i64(4, "sentAt");
    item.registered_at = f.i64(5, "registeredAt");
    item.total_cost = f.i64(6, "totalCost");
    // Only claimedAt takes null as absent; a null `claimed` is a wrong type.
    if (const nlohmann::json* claimed = f.find(7, "claimed")) item.claimed = json_bool(*claimed);
    item.claimed_at = f.optional_i64(8, "claimedAt");
    return item;
  });
}

RecordResult<Branch> read_branch_as(const nlohmann::json& value, RecordForm form) {
  return read_record([&] {
    RecordFields f(value, 2, 2, form);
    Branch b;
    // The cloud's rows may spell the store's id either way; both at once is one field twice.
    const nlohmann::json* alias = f.is_array() ? nullptr : f.find(0, "store_id");
    // An array is looked up by position whatever the name, so both lookups would hit element 0 and
    // a plain array would pass for a duplicate; the alias is therefore left null for arrays.
    if (alias != nullptr && f.find(0, "storeId") != nullptr) {
      throw nlohmann::json::type_error::create(
          302, "duplicate field `storeId` (given as storeId and store_id)", &value);
    }
    // Arrays and objects spelled storeId take the second branch. So does an object with neither
    // spelling, whose error then names storeId.
    b.store_id = alias != nullptr ? json_text(*alias) : f.text(0, "storeId");
    b.name = f.text(1, "name");
    return b;
  });
}

}  // namespace

// The order of the assignments has no effect on the output: the sorted keys begin with cancelledAt
// and end with transferNo.
nlohmann::json transfer_state_to_value(const TransferState& s) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = s.id;
  j["transferNo"] = s.transfer_no;
  j["fromStoreId"] = s.from_store_id;
  j["toStoreId"] = s.to_store_id;
  j["status"] = s.status;
  j["registeredAt"] = or_null(s.registered_at);
  j["claimedAt"] = or_null(s.claimed_at);
  j["receivedAt"] = or_null(s.received_at);
  j["cancelledAt"] = or_null(s.cancelled_at);
  // Both arms of the conditional must have one type, hence the explicit JSON null.
  j["receiptSummary"] = s.receipt_summary ? *s.receipt_summary : nlohmann::json(nullptr);
  return j;
}

RecordResult<TransferState> read_transfer_state(const nlohmann::json& value) {
  return read_transfer_state_as(value, RecordForm::ObjectOrArray);
}

RecordResult<TransferState> read_transfer_state_object(const nlohmann::json& value) {
  return read_transfer_state_as(value, RecordForm::Object);
}

RecordResult<TransferState> read_transfer_state_array(const nlohmann::json& value) {
  return read_transfer_state_as(value, RecordForm::Array);
}

// State and payload are read from the same object through one view, and a failure in either fails
// the whole claim.
RecordResult<ClaimedTransfer> read_claimed_transfer_object(const nlohmann::json& value) {
  return read_record([&] {
    // In the object form only the names count: "payload" is no member of the state, so the
    // state's reading passes over it as over any other unknown key.
    RecordFields f(value, kTransferStateFields, kTransferStateRequired, RecordForm::Object);
    ClaimedTransfer claimed;
    // Read before the state, so when both are faulty the error is the payload's. The index only
    // fills the parameter, as the object form goes by name.
    claimed.payload = f.any(kTransferStateFields, "payload");
    claimed.state = transfer_state_from(f);
    return claimed;
  });
}

// registered_at is not written, so this output cannot be fed back to read_transfer_inbox_item,
// which requires it.
nlohmann::json transfer_inbox_item_to_value(const TransferInboxItem& item) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = item.id;
  j["transferNo"] = item.transfer_no;
  j["fromStoreId"] = item.from_store_id;
  j["fromStoreName"] = item.from_store_name;
  j["sentAt"] = item.sent_at;
  j["totalCost"] = item.total_cost;
  j["claimed"] = item.claimed;
  j["completed"] = item.completed;
  j["claimedAt"] = or_null(item.claimed_at);
  return j;
}

nlohmann::json transfer_inbox_to_value(const std::vector<TransferInboxItem>& items) {
  // Starting from an explicit array makes an empty inbox come out as [] and not as null.
  nlohmann::json j = nlohmann::json::array();
  for (const TransferInboxItem& item : items) j.push_back(transfer_inbox_item_to_value(item));
  return j;
}

RecordResult<TransferInboxItem> read_transfer_inbox_item(const nlohmann::json& value) {
  return read_transfer_inbox_item_as(value, RecordForm::ObjectOrArray);
}

RecordResult<TransferInboxItem> read_transfer_inbox_item_object(const nlohmann::json& value) {
  return read_transfer_inbox_item_as(value, RecordForm::Object);
}

RecordResult<TransferInboxItem> read_transfer_inbox_item_array(const nlohmann::json& value) {
  return read_transfer_inbox_item_as(value, RecordForm::Array);
}

// Takes the vector by value so that the strings can be moved out of it. A caller that still needs
// its list passes a copy, one that is done with it can move it in.
nlohmann::json branches_to_value(std::vector<Branch> branches) {
  nlohmann::json j = nlohmann::json::array();
  for (Branch& b : branches) {
    nlohmann::json item = nlohmann::json::object();
    item["storeId"] = std::move(b.store_id);
    item["name"] = std::move(b.name);
    j.push_back(std::move(item));
  }
  return j;
}

std::string branch_text(const Branch& branch) { return record_text(branch_json(branch)); }

// Elements have the same layout as branch_text gives, storeId first, unlike the sorted keys of
// branches_to_value.
std::string branches_text(const std::vector<Branch>& branches) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const Branch& b : branches) j.push_back(branch_json(b));
  return record_text(j);
}

RecordResult<Branch> read_branch(const nlohmann::json& value) {
  return read_branch_as(value, RecordForm::ObjectOrArray);
}

RecordResult<Branch> read_branch_object(const nlohmann::json& value) {
  return read_branch_as(value, RecordForm::Object);
}

RecordResult<Branch> read_branch_array(const nlohmann::json& value) {
  return read_branch_as(value, RecordForm::Array);
}

// Parsing errors are returned before a row is looked at. Rows go through the reader that takes
// either form, so [{"storeId":"a","name":"b"},["c","d"]] yields two branches.
RecordResult<std::vector<Branch>> read_branch_list_text(std::string_view text) {
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok()) return err(std::move(value).error());
  return read_record_list(value.value(), &read_branch);
}

}  // namespace qiv
