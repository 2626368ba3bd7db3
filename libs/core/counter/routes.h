// What a counter does with each command name, as fixed lists of names: run it on the counter
// (class 0), forward it to the main PC (class 1), or refuse it as a main-PC-only command
// (class 2, every other name, unknown names included). The counter's command router and the
// main PC's hub both decide by these lists, so a counter never sends what the hub would refuse.
// The program's command table must agree with them (its test checks that). Pure; any thread.
#pragma once

#include <string_view>

namespace qiv {

// 0, 1 or 2 as above. Names are compared as whole byte strings, letter case included.
int classify_counter_command(std::string_view name);

// The class-1 commands that travel through the generic call route: every forwarded command
// but db_query and db_batch, which have routes of their own. The hub runs only these for a
// counter's call.
bool is_remote_callable_command(std::string_view name);

}  // namespace qiv
