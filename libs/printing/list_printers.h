// The printers this PC can print to: the scheduler's queues, by name, with CUPS's own default
// first. The default is what CUPS resolves for this user (LPDEST or PRINTER, the user's and the
// system's lpoptions, then the scheduler's default); it is moved to the front of the list when
// a queue has exactly its name, and never added when none has (an unknown LPDEST means no
// default, as it does for CUPS). Instances ("name/instance" entries of lpoptions) are not
// printers of their own and are left out. The printer settings call this through the
// list_printers command; any thread may.
#pragma once

#include <string>
#include <vector>

#include "libs/core/common/print_error.h"
#include "libs/platform/result.h"

namespace qiv {

// Empty when no queue is installed; PRINT_FAILED with the scheduler's status when it could not
// be asked.
Result<std::vector<std::string>, PrintError> list_printers();

}  // namespace qiv
