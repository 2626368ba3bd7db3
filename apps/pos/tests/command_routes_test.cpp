// The command table's route fields and the counter's fixed route lists must tell the same
// story: a command the table forwards that the lists call main-PC-only would be refused on every
// counter, and a call the table sends that the hub does not accept would always fail.
#include <gtest/gtest.h>

#include <string>

#include "apps/pos/command_spec.h"
#include "libs/core/counter/routes.h"

namespace qiv {
namespace {

TEST(CommandRoutes, TableRouteFieldsAgreeWithTheCounterLists) {
  for (const CommandSpec& spec : command_table()) {
    SCOPED_TRACE(std::string(spec.name));
    const int route_class = classify_counter_command(spec.name);
    EXPECT_EQ(spec.route == CounterRoute::Forward, route_class == 1);
    EXPECT_EQ(spec.forward == ForwardRoute::Call, is_remote_callable_command(spec.name));
    if (spec.route == CounterRoute::MainPcOnly) {
      EXPECT_EQ(route_class, 2);
    }
    // A name the lists run on the counter itself never asks the router.
    if (route_class == 0) {
      EXPECT_TRUE(spec.route == CounterRoute::Local || spec.route == CounterRoute::Self);
    }
  }
}

}  // namespace
}  // namespace qiv
