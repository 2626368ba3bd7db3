/*
 * Binds each command name to its route on a counter PC, the pool its task runs on and the function
 * that prepares its body. The rows are built once, on first use, and then stay unchanged for the
 * life of the process. A lookup by name gives a pointer to one row, whose prepare function turns
 * the arguments into a runnable body or an argument error.
 */
#include <algorithm>

#include "apps/pos/command_spec.h"
#include "apps/pos/commands/app_commands.h"
#include "apps/pos/commands/backup_commands.h"
#include "apps/pos/commands/cloud_commands.h"
#include "apps/pos/commands/cloud_restore_command.h"
#include "apps/pos/commands/db_commands.h"
#include "apps/pos/commands/escrow_commands.h"
#include "apps/pos/commands/file_commands.h"
#include "apps/pos/commands/fiscal_commands.h"
#include "apps/pos/commands/lan_commands.h"
#include "apps/pos/commands/print_commands.h"
#include "apps/pos/commands/recovery_commands.h"
#include "apps/pos/commands/secret_commands.h"
#include "apps/pos/commands/tax_rules_commands.h"
#include "apps/pos/commands/transfer_commands.h"
#include "apps/pos/commands/network_time_command.h"
#include "apps/pos/commands/diagnostics_command.h"

namespace qiv {
namespace {

using CR = CounterRoute;
using FR = ForwardRoute;
using TK = ThreadKind;

// Each row gives name, route, forward kind, thread kind and prepare function, in the member order
// of CommandSpec. Route and forward kind go together: a Forward row names Query, Batch or Call,
// and every other row has None. Keep this when adding a row, since the compiler accepts any
// pairing. Names must be unique, because the lookup stops at the first match and a second row of
// the same name would never be found. They are string_views, so they need storage that lasts as
// long as the table, as the literals here have.
std::vector<CommandSpec> build_table() {
  // Two rows as examples: db_query on a counter is forwarded to the main PC as a Query, and its
  // task runs on the blocking pool because it may wait for that PC; lan_status is Local, so a
  // counter answers it itself. Forwarded rows use ForwardOnBlocking, except verify_recovery_code:
  // it is Costly, which also runs on the blocking pool but makes the local body hold a costly
  // slot. The last member, takes_text, stays false unless a row sets it; save_file alone does, so
  // its prepare function reads the raw argument text.
  return {
      {"startup", CR::Self, FR::None, TK::Blocking, prepare_startup},
      {"app_info", CR::Local, FR::None, TK::Async, prepare_app_info},
      {"boot_progress", CR::Local, FR::None, TK::Async, prepare_boot_progress},
      {"autostart_get", CR::Local, FR::None, TK::Async, prepare_autostart_get},
      {"autostart_set", CR::Local, FR::None, TK::Async, prepare_autostart_set},
      {"log_client_error", CR::Local, FR::None, TK::Async, prepare_log_client_error},
      {"network_time", CR::Local, FR::None, TK::Blocking, prepare_network_time},
      {"create_diagnostics", CR::Local, FR::None, TK::Blocking, prepare_create_diagnostics},
      {"db_query", CR::Forward, FR::Query, TK::ForwardOnBlocking, prepare_db_query},
      {"db_batch", CR::Forward, FR::Batch, TK::ForwardOnBlocking, prepare_db_batch},
      {"hash_secret", CR::Local, FR::None, TK::Costly, prepare_hash_secret},
      {"verify_secret", CR::Local, FR::None, TK::Costly, prepare_verify_secret},
      {"tax_rules_get", CR::MainPcOnly, FR::None, TK::Async, prepare_tax_rules_get},
      {"tax_rules_sync", CR::MainPcOnly, FR::None, TK::Blocking, prepare_tax_rules_sync},
      {"tax_rules_mark_applied", CR::MainPcOnly, FR::None, TK::Async, prepare_tax_rules_mark_applied},
      {"list_printers", CR::Local, FR::None, TK::Blocking, prepare_list_printers},
      {"print_raw", CR::Local, FR::None, TK::Blocking, prepare_print_raw},
      {"save_file", CR::Local, FR::None, TK::Blocking, prepare_save_file, /*takes_text=*/true},
      {"list_backups", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_list_backups},
      {"create_backup", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_create_backup},
      {"copy_backup", CR::MainPcOnly, FR::None, TK::Async, prepare_copy_backup},
      {"restore_backup", CR::MainPcOnly, FR::None, TK::Async, prepare_restore_backup},
      {"backup_before_update", CR::MainPcOnly, FR::None, TK::Blocking, prepare_backup_before_update},
      {"escrow_status", CR::MainPcOnly, FR::None, TK::Async, prepare_escrow_status},
      {"escrow_request", CR::MainPcOnly, FR::None, TK::Async, prepare_escrow_request},
      {"issue_recovery_code", CR::MainPcOnly, FR::None, TK::Costly, prepare_issue_recovery_code},
      {"verify_recovery_code", CR::Forward, FR::Call, TK::Costly, prepare_verify_recovery_code},
      {"verify_reset_code", CR::MainPcOnly, FR::None, TK::Async, prepare_verify_reset_code},
      {"lan_pairing_code", CR::MainPcOnly, FR::None, TK::Async, prepare_lan_pairing_code},
      {"lan_cancel_pairing", CR::MainPcOnly, FR::None, TK::Async, prepare_lan_cancel_pairing},
      {"lan_retry_hub", CR::MainPcOnly, FR::None, TK::Blocking, prepare_lan_retry_hub},
      {"lan_counters_seen", CR::MainPcOnly, FR::None, TK::Async, prepare_lan_counters_seen},
      {"lan_mode", CR::Local, FR::None, TK::Async, prepare_lan_mode},
      {"lan_status", CR::Local, FR::None, TK::Async, prepare_lan_status},
      {"lan_discover", CR::Local, FR::None, TK::Blocking, prepare_lan_discover},
      {"lan_identify", CR::Local, FR::None, TK::Blocking, prepare_lan_identify},
      {"lan_pair", CR::Local, FR::None, TK::Blocking, prepare_lan_pair},
      {"lan_move_main", CR::Local, FR::None, TK::Blocking, prepare_lan_move_main},
      {"lan_unpair", CR::Local, FR::None, TK::Async, prepare_lan_unpair},
      {"lan_reconnect", CR::Local, FR::None, TK::Async, prepare_lan_reconnect},
      {"clock_offset", CR::Local, FR::None, TK::Async, prepare_clock_offset},
      {"cloud_status", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_cloud_status},
      {"cloud_link", CR::MainPcOnly, FR::None, TK::Blocking, prepare_cloud_link},
      {"cloud_sync_now", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_cloud_sync_now},
      {"cloud_backup_now", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_cloud_backup_now},
      {"cloud_retry_parked", CR::MainPcOnly, FR::None, TK::Async, prepare_cloud_retry_parked},
      {"cloud_restore", CR::MainPcOnly, FR::None, TK::Blocking, prepare_cloud_restore_command},
      {"fiscal_connection", CR::Forward, FR::Call, TK::ForwardOnBlocking, prepare_fiscal_connection},
      {"fiscal_resend", CR::MainPcOnly, FR::None, TK::Async, prepare_fiscal_resend},
      {"fiscal_mark_accepted", CR::MainPcOnly, FR::None, TK::Async, prepare_fiscal_mark_accepted},
      {"fiscal_test_connection", CR::MainPcOnly, FR::None, TK::Blocking, prepare_fiscal_test_connection},
      {"fiscal_token_status", CR::MainPcOnly, FR::None, TK::Async, prepare_fiscal_token_status},
      {"fiscal_switch_to_live", CR::MainPcOnly, FR::None, TK::Async, prepare_fiscal_switch_to_live},
      {"fiscal_set_token", CR::MainPcOnly, FR::None, TK::Async, prepare_fiscal_set_token},
      {"client_branches", CR::MainPcOnly, FR::None, TK::Blocking, prepare_client_branches},
      {"transfers_inbox", CR::MainPcOnly, FR::None, TK::Async, prepare_transfers_inbox},
      {"transfers_watch", CR::Local, FR::None, TK::Async, prepare_transfers_watch},
      {"transfer_claim", CR::MainPcOnly, FR::None, TK::Blocking, prepare_transfer_claim},
      {"transfer_complete", CR::MainPcOnly, FR::None, TK::Blocking, prepare_transfer_complete},
      {"transfer_request_cancel", CR::MainPcOnly, FR::None, TK::Blocking, prepare_transfer_request_cancel},
  };
}

}  // namespace

// The static local is built on the first call, and the language makes that safe when several
// threads call at once. Building on demand also lets code that runs during static initialisation
// use the table. The vector is const and never grows, so references and pointers into it stay
// valid.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

// Scans the rows in order and compares whole names, case included, so "DB_QUERY" does not find
// db_query. The table is small enough for a linear search, and comparing string_views allocates
// nothing.
const CommandSpec* find_command(std::string_view name) {
  const auto& t = command_table();
  auto it = std::find_if(t.begin(), t.end(), [&](const CommandSpec& s) { return s.name == name; });
  // An unknown name gives null, which the caller must test before using the row. Otherwise the
  // pointer leads into the static table: nobody has to free it, and it may be kept.
  return it == t.end() ? nullptr : &*it;
}

}  // namespace qiv
