// The outbox push: which outbox rows go to the cloud next, and what the cloud's answer changes.
// Both halves run with the database mutex held; the push request between them runs without it.
//
// A fresh row that a newer row of the same record supersedes is marked synced unsent. A batch
// refused as bad data is halved until the refused row stands alone; a row refused alone is sent
// again only alone, when no fresh row waits, and is parked at its tenth refusal. A login moved to
// another PC pauses the push for ten minutes at a time; transport and server failures back off
// from 30 s, doubling, to ten minutes. While no push is due, an empty push every ten minutes
// reports how many rows wait. A row whose payload is not a JSON object is parked, never sent: the
// cloud's copy of it would be null and no restore from the cloud could then complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/cloud/cloud_error.h"
#include "libs/core/backend/cloud_calls.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::uint32_t kPushBatchLimit = 200;
// An empty push reports the waiting rows when the cloud has heard nothing this long.
inline constexpr std::int64_t kQuietPushMs = 600'000;
inline constexpr std::int64_t kDeviceInactivePauseMs = 600'000;
inline constexpr std::int64_t kFirstBackOffMs = 30'000;
inline constexpr std::int64_t kLongestBackOffMs = 600'000;

// What the push sends next, handed back with the outcome.
struct PushBatch {
  DeviceCredentials credentials;
  std::vector<OutboxPushRow> rows;  // ascending seq; empty for an empty push
  std::vector<std::int64_t> seqs;   // each row's seq, in the same order
  std::int64_t pending = 0;         // unsynced, unparked rows when it was built, its own included
  std::uint32_t limit = kPushBatchLimit;
  bool retry_only = false;  // no fresh row was found: the one retried row, or nothing
};

// An outbox row as the push sends it: the payload read as JSON (null when it is not JSON) and
// its time from "updated_at", else "created_at", when that is a whole number within 64 bits,
// else 0.
OutboxPushRow outbox_row_updated_at(std::int64_t seq, std::string table_name, std::string row_id,
                                    std::string_view payload_text);

// The next batch, nothing to push, or the failure of a read or a mark.
Result<std::optional<PushBatch>, AppError> next_push_batch(DbState& state, std::int64_t now);

// Applies the push's outcome (`now` read after the push returned); answers whether the next pass
// should push at once.
Result<bool, AppError> apply_push_result(DbState& state, const PushBatch& batch,
                                         const Result<SyncPushAnswer, CloudError>& outcome, std::int64_t now);

}  // namespace qiv
