// Fault points of the test build: places where a test stops the real program as a kill -9 or
// a power cut would, to show what its next start finds. The test settings' "killBeforeRenameOnto"
// names a file (for example "keystore.json"): the files a restore works with then end the
// program with SIGKILL just before anything is renamed onto a file of that name. A shipped
// build's test settings are always empty, so it never has one.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "libs/core/common/backup_files.h"

namespace qiv {

// The restore's files with the fault point the settings name; null when they name none (the
// system's files are used as they are).
std::shared_ptr<BackupFiles> fault_point_files(const nlohmann::json& test_settings);

}  // namespace qiv
