// The serve host's answer to save_file's "where": it has nobody to ask, so the file goes into
// the user's Downloads folder under the first name not taken, "name.xlsx", "name (2).xlsx",
// "name (3).xlsx", … Each name is claimed by creating the file (O_EXCL), so two saves at once
// never take the same one and no file already there is ever replaced.
#pragma once

#include <memory>

#include "apps/pos/save_files.h"
#include "apps/pos/save_location.h"

namespace qiv {

// The claimed file, empty; IO_ERROR when this PC names no Downloads folder, the cleaned name
// cannot name a file ("", "." or "..") or the folder refuses the file.
Result<std::optional<SaveChoice>, AppError> claim_in_downloads(const SaveRequest& request, SaveFiles& files);

// SaveLocations that answer with claim_in_downloads.
std::shared_ptr<SaveLocations> downloads_placement(SaveFiles& files);

}  // namespace qiv
