#include "apps/pos/shell/downloads_placement.h"

#include <cerrno>
#include <string>

namespace qiv {
namespace {

// Enough for any folder a person keeps; beyond it the folder counts as full.
constexpr int kMostCandidates = 9999;

// "name (n).ext": the number goes before the last extension, as file managers do it.
std::string candidate(const std::string& name, int n) {
  if (n == 1) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

class DownloadsPlacement final : public SaveLocations {
 public:
  explicit DownloadsPlacement(SaveFiles& files) : files_(files) {}
  Result<std::optional<SaveChoice>, AppError> choose(const SaveRequest& request) override {
    return claim_in_downloads(request, files_);
  }

 private:
  SaveFiles& files_;
};

}  // namespace

Result<std::optional<SaveChoice>, AppError> claim_in_downloads(const SaveRequest& request, SaveFiles& files) {
  const std::string& name = request.proposed_name;
  if (name.empty() || name == "." || name == "..") {
    return err(AppError::io("a file cannot be named \"" + name + "\""));
  }
  if (!request.downloads) return err(AppError::io("this PC names no Downloads folder"));
  for (int n = 1; n <= kMostCandidates; ++n) {
    std::filesystem::path file = *request.downloads / candidate(name, n);
    // Private until the save writes the file with its own mode.
    auto claimed = files.create_new(file, 0600);
    if (claimed.ok()) return std::optional<SaveChoice>(SaveChoice{file.string(), true});
    if (claimed.error() != EEXIST) return err(AppError::io(system_text(claimed.error())));
  }
  return err(AppError::io(system_text(EEXIST)));
}

std::shared_ptr<SaveLocations> downloads_placement(SaveFiles& files) {
  return std::make_shared<DownloadsPlacement>(files);
}

}  // namespace qiv
