/*
 * Turns the page's proposed name into a request, lets the host choose the place, and settles the
 * file's mode before the bytes replace the target. A cancelled choice is a success carrying null,
 * while a refused place or failed write is an error. The prepared command keeps the decoded
 * arguments and the services alive until its body runs.
 */
#include "apps/pos/commands/file_commands.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "apps/pos/command_services.h"
#include "libs/core/common/file_names.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

// Folds ASCII capitals by hand, independent of locale: "Sales.XLSX" matches, while "xlsx", four
// characters without the dot, does not.
bool ends_with_xlsx(std::string_view name) {
  constexpr std::string_view kExtension = ".xlsx";
  // For a shorter name the subtraction below would wrap around and substr would throw.
  if (name.size() < kExtension.size()) return false;
  std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

}  // namespace

CommandResult save_file(const SaveFileArgs& args, SaveLocations& locations, SaveFiles& files,
                        mode_t user_umask) {
  SaveRequest request;
  request.proposed_name = sanitize_file_name(args.file_name, kSavedFileNameLimit);
  request.downloads = files.downloads_folder();
  request.excel_filter = ends_with_xlsx(request.proposed_name);
  auto chosen = locations.choose(request);
  if (!chosen.ok()) return err(std::move(chosen).error());
  if (!chosen.value()) return CommandValue(nullptr);
  const SaveChoice& choice = *chosen.value();
  // A place the desktop reaches only through its own layer (a network share it has not
  // mounted) has no path this program can write to.
  if (choice.location.empty() || choice.location.front() != '/') {
    return err(AppError::io("the chosen place is not a file on this PC"));
  }
  const std::filesystem::path target(choice.location);

  // A umask of 022 gives 0644, one of 077 gives 0600.
  const mode_t new_file_mode = 0666 & ~user_umask;
  mode_t mode = new_file_mode;
  // A claimed name already exists as an empty placeholder, so its mode says nothing about the
  // user's wishes and is not looked up. Otherwise a missing target falls back to the new-file
  // mode.
  if (!choice.claimed) {
    auto existing = files.mode_of(target);
    if (!existing.ok()) return err(AppError::io(system_text(existing.error())));
    mode = existing.value().value_or(new_file_mode);
  }
  auto written = replace_file_with(files, target, args.bytes, mode);
  // An unclaimed target is left alone, since it may be a file the user already had.
  if (!written.ok()) {
    // The empty file that held the name for us is nobody's: it goes with the failed save.
    if (choice.claimed) (void)files.remove(target);
    return err(AppError::io(system_text(written.error())));
  }
  return CommandValue(choice.location);
}

ArgResult<CommandBody> prepare_save_file(const CommandArgs& args, const CommandContext& ctx) {
  auto decoded = read_save_file_args(args);
  if (!decoded.ok()) return err(std::move(decoded).error());
  // Shared, so that copying the command body does not copy the file's bytes.
  auto shared = std::make_shared<SaveFileArgs>(std::move(decoded).value());
  return CommandBody([shared, services = ctx.services]() -> CommandResult {
    if (services == nullptr || services->save_locations == nullptr) {
      return err(AppError::io("this program has no place to save files"));
    }
    return save_file(*shared, *services->save_locations, system_save_files(), services->user_umask);
  });
}

}  // namespace qiv
