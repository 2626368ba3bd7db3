/*
 * Reads the arguments while preparing and calls the printing layer in the body, whose errors are
 * turned into AppError; neither command looks at its context.
 */
#include "apps/pos/commands/print_commands.h"

#include "libs/printing/list_printers.h"
#include "libs/printing/print_raw.h"

namespace qiv {

ArgResult<CommandBody> prepare_list_printers(const CommandArgs&, const CommandContext&) {
  return CommandBody([]() -> CommandResult {
    auto names = list_printers();
    if (!names.ok()) return err(AppError::from(names.error()));
    return CommandValue(std::move(names).value());
  });
}

ArgResult<CommandBody> prepare_print_raw(const CommandArgs& args, const CommandContext&) {
  // Read in the order printer, document, bytes, with the first fault reported. No body is made
  // unless all three can be read, so a bad argument never starts a print job.
  auto printer = args.text("printer");
  if (!printer.ok()) return err(std::move(printer).error());
  auto document = args.text("document");
  if (!document.ok()) return err(std::move(document).error());
  auto bytes = args.bytes("bytes");
  if (!bytes.ok()) return err(std::move(bytes).error());
  return CommandBody([printer = std::move(printer).value(), document = std::move(document).value(),
                      bytes = std::move(bytes).value()]() -> CommandResult {
    auto printed = print_raw(printer, document, bytes);
    if (!printed.ok()) return err(AppError::from(printed.error()));
    return CommandValue(nullptr);
  });
}

}  // namespace qiv
