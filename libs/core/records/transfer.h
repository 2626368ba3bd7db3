// The JSON records of stock transfers between branches: the cloud's state of a sent transfer,
// an entry of this branch's inbox, the answer to a claim, and the branches of the business.
// Transfer answers to the page are object values (keys ascending); the stored branch list is
// direct form.
//
// Each record read from a cloud answer has a decoder that takes the object or the array form
// and chooses by shape, beside an object reader and an array reader that take only their own
// form (a claim has only the object form). A list answer is read with read_record_list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/records/json.h"

namespace qiv {

// The cloud's view of one transfer that this store sent.
struct TransferState {
  std::string id;
  std::string transfer_no;
  std::string from_store_id;
  std::string to_store_id;
  std::string status;  // as the cloud sends it
  std::optional<std::int64_t> registered_at;
  std::optional<std::int64_t> claimed_at;
  std::optional<std::int64_t> received_at;
  std::optional<std::int64_t> cancelled_at;
  std::optional<nlohmann::json> receipt_summary;
};

// One transfer addressed to this branch. The cloud's inbox entry fills every member but
// `completed`, which this PC knows from its own receipts; the transfers_inbox answer carries
// `completed` and leaves `registered_at` out.
struct TransferInboxItem {
  std::string id;
  std::string transfer_no;
  std::string from_store_id;
  std::string from_store_name;
  std::int64_t sent_at = 0;        // epoch ms
  std::int64_t registered_at = 0;  // epoch ms
  std::int64_t total_cost = 0;     // paisa
  bool claimed = false;
  std::optional<std::int64_t> claimed_at;
  bool completed = false;
};

// The cloud's answer to a claim: the transfer's state, and its content as the cloud holds it.
struct ClaimedTransfer {
  TransferState state;
  nlohmann::json payload;  // kept whole; a null is a value like any other
};

// A branch of the same business.
struct Branch {
  std::string store_id;
  std::string name;
};

// All ten members, absent ones as null; keys ascending.
nlohmann::json transfer_state_to_value(const TransferState& state);
// The first five members are required; the times and the summary take null as absent.
RecordResult<TransferState> read_transfer_state(const nlohmann::json& value);
RecordResult<TransferState> read_transfer_state_object(const nlohmann::json& value);
RecordResult<TransferState> read_transfer_state_array(const nlohmann::json& value);

// An object only: "payload" is required (null kept); the object's other members are read as a
// TransferState object, so its five required members are required here too.
RecordResult<ClaimedTransfer> read_claimed_transfer_object(const nlohmann::json& value);

// One item of the transfers_inbox answer: the nine page members, keys ascending.
nlohmann::json transfer_inbox_item_to_value(const TransferInboxItem& item);
nlohmann::json transfer_inbox_to_value(const std::vector<TransferInboxItem>& items);
// The cloud's inbox entry: the first seven members are required (registeredAt included),
// `claimed` defaults to false, `claimedAt` takes null as absent.
RecordResult<TransferInboxItem> read_transfer_inbox_item(const nlohmann::json& value);
RecordResult<TransferInboxItem> read_transfer_inbox_item_object(const nlohmann::json& value);
RecordResult<TransferInboxItem> read_transfer_inbox_item_array(const nlohmann::json& value);

// The client_branches answer: objects whose keys read name, storeId.
nlohmann::json branches_to_value(std::vector<Branch> branches);
// One element of the stored client_branches array: storeId, then name.
std::string branch_text(const Branch& branch);
// The stored client_branches array.
std::string branches_text(const std::vector<Branch>& branches);
// A branch row of the cloud: storeId (or store_id, but not both) and name.
RecordResult<Branch> read_branch(const nlohmann::json& value);
RecordResult<Branch> read_branch_object(const nlohmann::json& value);
RecordResult<Branch> read_branch_array(const nlohmann::json& value);
// A JSON array of branches, each read as read_branch does. The text is read strictly: an
// object in it that repeats a key fails.
RecordResult<std::vector<Branch>> read_branch_list_text(std::string_view text);

}  // namespace qiv
