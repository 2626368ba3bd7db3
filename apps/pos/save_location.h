// Where a file the page saves goes: the host asks the user (the window's save-as dialog) or
// picks the place itself (the serve host, which has nobody to ask). save_file calls it from
// its blocking-pool thread and waits for the answer, holding no lock meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "libs/core/common/app_error.h"
#include "libs/platform/result.h"

namespace qiv {

struct SaveRequest {
  std::string proposed_name;  // already cleaned of characters no file name may hold
  // The user's Downloads folder, when the system names one.
  std::optional<std::filesystem::path> downloads;
  bool excel_filter = false;  // offer the one filter "Excel workbook" (*.xlsx)
};

struct SaveChoice {
  // A file path on this PC, or the name of a location that is none (a network address).
  std::string location;
  // The chooser made this file, empty, to claim its name: it is nobody's file yet, and goes
  // again if the save fails.
  bool claimed = false;
};

class SaveLocations {
 public:
  virtual ~SaveLocations() = default;
  // The chosen place; none when the user cancelled.
  virtual Result<std::optional<SaveChoice>, AppError> choose(const SaveRequest& request) = 0;
};

}  // namespace qiv
