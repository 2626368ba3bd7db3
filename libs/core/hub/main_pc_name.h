// The main PC's name as counters are told it (at pairing and in every handshake): the name of
// the store's live `devices` row of kind 'main'. The caller holds the database mutex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// What counters are told when the store has no such row.
inline constexpr std::string_view kMainPcDefaultName = "Main PC";

// The name, none without a row, or the read's error.
Result<std::optional<std::string>, StoreDbError> read_main_pc_name(StoreConnection& conn, const std::string& store_id);

}  // namespace qiv
