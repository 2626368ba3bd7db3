// The counter's pairing with its main PC, kept in counter.json of the data directory: the
// CounterConfig sealed to this machine in the {"version","sealed"} envelope. Written when a
// pairing succeeds and when the main PC is found at a new address, read once at start, deleted
// when the counter is unpaired. The counter's lifecycle calls these with the database mutex
// held (the sealer lives in the database state); they take no lock of their own.
//
// Errors as the page and log see them: IO_ERROR "io error: <system text>" for the folder, the
// write, the rename, the delete and a read; IO_ERROR "io error: counter.json: <reader's text>"
// for a damaged envelope, hex or inner record; VAULT_ERROR "key protection failed: …" for the
// seal, and for a file sealed on another PC. The plaintext is zeroed on every path.
#pragma once

#include <optional>

#include "libs/core/common/app_error.h"
#include "libs/core/records/lan.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// None when there is no counter.json; any other failure is an error. Any version 0-255 is
// read; nothing in the record is checked beyond its members and their types. A failed load
// changes nothing on disk.
Result<std::optional<CounterConfig>, AppError> load_counter_config(const DbState& state);

// Makes the data directory (0700) when missing, then seals and replaces counter.json through
// counter.json.tmp. A failed save leaves the previous file as it was; a failed rename leaves
// the temporary file behind.
Result<void, AppError> save_counter_config(const DbState& state, const CounterConfig& config);

// Deletes counter.json; none there is success. counter.json.tmp is left alone.
Result<void, AppError> remove_counter_config(const DbState& state);

}  // namespace qiv
