/*
 * Reads and writes the transfer and branch records as JSON, with one reader per record that takes
 * the object or the array form as it comes. RecordFields checks the shape and fetches fields by
 * name or position, and read_record wraps the lambdas in which bad fields throw. Writers for page
 * answers build nlohmann::json with sorted keys, while the stored branch texts go through
 * branch_json and keep their insertion order.
 */
#include "libs/core/records_transfer.h"

namespace qiv {

namespace {

// Shared by the single-branch and the list text, so an element looks the same in both.
nlohmann::ordered_json branch_json(const Branch& b) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["storeId"] = b.store_id;
  j["name"] = b.name;
  return j;
}

}  // namespace

// Writes all ten members whatever the state holds; an unset time or summary becomes null rather
// than a missing key.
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
  j["receiptSummary"] = s.receipt_summary ? *s.receipt_summary : nlohmann::json(nullptr);
  return j;
}

RecordResult<TransferState> read_transfer_state(const nlohmann::json& value) {
  return read_record([&] {
    // An array may have five to ten elements. With six, registered_at is filled and the later
    // optional members stay empty.
    RecordFields f(value, 10, 5);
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
    // Kept as raw JSON without a check of its type, as its content is not interpreted here.
    s.receipt_summary = f.optional_any(9, "receiptSummary");
    return s;
  });
}

// registered_at is read from the cloud but left out here, while `completed` goes the other way:
// written, not read.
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
  nlohmann::json j = nlohmann::json::array();
  for (const TransferInboxItem& item : items) j.push_back(transfer_inbox_item_to_value(item));
  return j;
}

RecordResult<TransferInboxItem> read_transfer_inbox_item(const nlohmann::json& value) {
  return read_record([&] {
    // The seven required positions end at totalCost, so a shorter array is refused by the
    // constructor before a field is read.
    RecordFields f(value, 9, 7);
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

// Owns its copy of the list, which lets the strings be moved into the JSON. The keys come out as
// name, storeId.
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

std::string branches_text(const std::vector<Branch>& branches) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const Branch& b : branches) j.push_back(branch_json(b));
  return record_text(j);
}

RecordResult<Branch> read_branch(const nlohmann::json& value) {
  return read_record([&] {
    // Built first because it refuses anything but an object or array; the contains checks below
    // can then rely on a non-array being an object.
    RecordFields f(value, 2, 2);
    Branch b;
    if (!f.is_array() && value.contains("storeId") && value.contains("store_id")) {
      throw nlohmann::json::type_error::create(
          302, "duplicate field `storeId` (given as storeId and store_id)", &value);
    }
    // The alias is used only when storeId is missing. With neither key, the other branch throws
    // for the missing storeId, the spelling named in the error.
    if (!f.is_array() && !value.contains("storeId") && value.contains("store_id")) {
      // The const operator[] requires the key to exist, which the contains test just established.
      b.store_id = json_text(value["store_id"]);
    } else {
      b.store_id = f.text(0, "storeId");
    }
    b.name = f.text(1, "name");
    return b;
  });
}

// Fails as a whole: the first unreadable row ends the loop with its error and no partial list is
// returned. An empty array gives an empty vector.
RecordResult<std::vector<Branch>> read_branch_list_text(std::string_view text) {
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok()) return err(std::move(value).error());
  const nlohmann::json& list = value.value();
  // Needed before the loop, since iterating over a JSON object would walk its values as if they
  // were rows.
  if (!list.is_array()) {
    // The exception is created for its text and not thrown, so the message has the library's
    // wording while the error is returned like the others.
    return err(std::string(
        nlohmann::json::type_error::create(302, std::string("type must be array, but is ") +
                                                    list.type_name(), &list)
            .what()));
  }
  std::vector<Branch> branches;
  for (const nlohmann::json& item : list) {
    RecordResult<Branch> b = read_branch(item);
    if (!b.ok()) return err(std::move(b).error());
    branches.push_back(std::move(b).value());
  }
  return branches;
}

}  // namespace qiv
