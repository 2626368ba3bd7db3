/*
 * Checks how command names are sorted, by asking two functions about the same table: one gives a
 * class from 0 to 2, the other whether the name may be called remotely. In the table the callable
 * names are in class 1, but db_query and db_batch are in that class without being callable. Names
 * must match exactly: an empty name, a trailing blank or a changed capital ends in class 2.
 */
#include "libs/core/counter/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

TEST(CounterRoutes, ClassAndCallRouteOfNames) {
  struct Case {
    std::string name;
    int route_class;
    bool remote_callable;
  };
  const std::vector<Case> cases = {
      {"startup", 0, false},
      {"lan_status", 0, false},
      {"create_diagnostics", 0, false},
      {"db_query", 1, false},
      {"db_batch", 1, false},
      {"list_backups", 1, true},
      {"cloud_status", 1, true},
      {"create_backup", 1, true},
      {"cloud_sync_now", 1, true},
      {"cloud_backup_now", 1, true},
      {"verify_recovery_code", 1, true},
      {"fiscal_connection", 1, true},  // a counter's receipts read the main PC's fiscal record
      {"fiscal_set_token", 2, false},
      {"restore_backup", 2, false},
      {"lan_retry_hub", 2, false},
      {"save_file", 2, false},  // runs everywhere without asking the router
      // Whole names, letter case included.
      {"", 2, false},
      {"DB_QUERY", 2, false},
      {"db_queryx", 2, false},
      {"list_backups ", 2, false},
      {"Create_backup", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    EXPECT_EQ(classify_counter_command(c.name), c.route_class);
    EXPECT_EQ(is_remote_callable_command(c.name), c.remote_callable);
  }
}

}  // namespace
}  // namespace qiv
