#include "apps/pos/commands/app_commands.h"

#include "apps/pos/autostart.h"
#include "apps/pos/command_services.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/built_in_keys.h"
#include "libs/core/store/machine_id.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// The page may send anything; the log keeps a bounded part of it.
constexpr std::size_t kClientErrorMaxChars = 4000;

// The first `max_chars` characters (code points) of a UTF-8 text, never cut inside one.
std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

}  // namespace

ArgResult<CommandBody> prepare_app_info(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::string machine;
    {
      std::lock_guard lock(state->db->mutex);
      machine = machine_code(state->db->state.machine_identity);
    }
    CommandValue info;
    info["vendorCredit"] = build::kVendorCredit;
    info["vendorWhatsapp"] = build::kVendorWhatsapp;
    info["version"] = build::kVersion;
    info["machineId"] = machine;
    info["ownerWebUrl"] = owner_dashboard_url();
    return info;
  });
}

ArgResult<CommandBody> prepare_boot_progress(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    CommandValue progress;
    progress["migrating"] = state->migrating->load();
    return progress;
  });
}

ArgResult<CommandBody> prepare_autostart_get(const CommandArgs&, const CommandContext&) {
  return CommandBody([]() -> CommandResult {
    auto entry = autostart_entry_path();
    return CommandValue(entry.ok() && autostart_query(entry.value()));
  });
}

ArgResult<CommandBody> prepare_autostart_set(const CommandArgs& args, const CommandContext& ctx) {
  auto enabled = args.boolean("enabled");
  if (!enabled.ok()) return err(std::move(enabled).error());
  std::filesystem::path install_path = ctx.services ? ctx.services->install_path : std::filesystem::path();
  return CommandBody([on = enabled.value(), install_path]() -> CommandResult {
    auto data_dir = resolve_data_dir();
    if (!data_dir.ok()) return err(AppError::io(data_dir.error()));
    auto written = write_autostart_choice(data_dir.value(), on, install_path);
    if (!written.ok()) return err(AppError::io(written.error()));
    log_info(log_target::kApp, on ? "start with Windows turned on" : "start with Windows turned off");
    auto entry = autostart_entry_path();
    return CommandValue(entry.ok() && autostart_query(entry.value()));
  });
}

ArgResult<CommandBody> prepare_log_client_error(const CommandArgs& args, const CommandContext&) {
  auto message = args.text("message");
  if (!message.ok()) return err(std::move(message).error());
  // The bound counts the page's characters, not the escapes the log writes them with (so a
  // stack keeps its lines on the record's one line and no text can forge a record of ours).
  std::string text = first_chars(message.value(), kClientErrorMaxChars);
  return CommandBody([text = std::move(text)]() -> CommandResult {
    log_error(log_target::kUi, text);
    return CommandValue(nullptr);
  });
}

}  // namespace qiv
