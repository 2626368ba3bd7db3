/*
 * Sorts command names into run-here, forward and refuse by exact lookup in two fixed lists, with
 * db_query and db_batch forwarded without being listed. Neither function keeps state.
 */
#include "libs/core/counter/routes.h"

#include <algorithm>
#include <array>

namespace qiv {
namespace {

// The size must equal the number of names: a spare slot would hold an empty view, and the empty
// name would then count as listed.
constexpr std::array<std::string_view, 19> kRunHere = {
    "startup",       "app_info",      "lan_mode",         "lan_pair",          "print_raw",
    "lan_status",    "lan_unpair",    "hash_secret",      "transfers_watch",   "lan_discover",
    "lan_identify",  "clock_offset",  "boot_progress",    "verify_secret",     "list_printers",
    "lan_move_main", "lan_reconnect", "log_client_error", "create_diagnostics"};

constexpr std::array<std::string_view, 7> kRemoteCallable = {
    "list_backups",     "cloud_status",         "create_backup",    "cloud_sync_now",
    "cloud_backup_now", "verify_recovery_code", "fiscal_connection"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

int classify_counter_command(std::string_view name) {
  // These two stay out of kRemoteCallable so that is_remote_callable_command answers false for
  // them.
  if (name == "db_query" || name == "db_batch" || listed(kRemoteCallable, name)) return 1;
  if (listed(kRunHere, name)) return 0;
  return 2;
}

bool is_remote_callable_command(std::string_view name) { return listed(kRemoteCallable, name); }

}  // namespace qiv
