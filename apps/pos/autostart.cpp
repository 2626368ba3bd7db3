#include "apps/pos/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

constexpr std::string_view kEntryName = "com.kelvo.pharmacypos.desktop";

std::string io_text(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

// Writes a temporary file beside `path` and renames it over `path`, so a reader finds the old
// content or the new one, never a part.
Result<void, std::string> replace_whole_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp = path.string() + ".tmp";
  auto written = replace_file(path, temp, content);
  if (written.ok()) return {};
  ::unlink(temp.c_str());
  return err(path.string() + ": " + written.error());
}

// A string value of a desktop entry may use only the escapes \s \n \t \r and \\.
bool valid_string_escapes(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') continue;
    if (i + 1 == value.size()) return false;
    char e = value[++i];
    if (e != 's' && e != 'n' && e != 't' && e != 'r' && e != '\\') return false;
  }
  return true;
}

std::string_view trim_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<std::filesystem::path, std::string> autostart_entry_path(const EnvLookup& env) {
  std::filesystem::path base;
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = env("HOME");
    if (!home || home->empty()) {
      return err(std::string("the autostart folder cannot be found: HOME is not set"));
    }
    base = std::filesystem::path(*home) / ".config";
  }
  return base / "autostart" / std::string(kEntryName);
}

std::string desktop_exec_value(const std::filesystem::path& program) {
  // Two layers apply. Exec quoting: the path goes in double quotes, inside which the double
  // quote, backtick, dollar and backslash each take a backslash, and a percent sign is doubled
  // so it is never read as a field code. Then the string escaping of every desktop entry value,
  // applied on top: each backslash is doubled and control characters become \n, \t, \r.
  std::string quoted = "\"";
  for (char c : program.string()) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\': quoted.push_back('\\'); quoted.push_back(c); break;
      case '%': quoted += "%%"; break;
      default: quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value.push_back(c);
    }
  }
  return value;
}

bool autostart_query(const std::filesystem::path& entry) {
  auto text = read_whole_file(entry);
  if (!text.ok()) return false;
  std::istringstream in(text.value());
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    std::string_view l = line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      in_main_group = l == "[Desktop Entry]";
      continue;
    }
    std::size_t eq = l.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    if (trim_ascii_space(l.substr(0, eq)) == "Exec") return valid_string_escapes(l.substr(eq + 1));
  }
  return false;
}

Result<void, std::string> autostart_write(const std::filesystem::path& entry,
                                          const std::filesystem::path& program) {
  if (auto dir = ensure_private_dir(entry.parent_path()); !dir.ok()) return err(dir.error());
  std::string content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quorvex\n"
      "Exec=" + desktop_exec_value(program) + "\n"
      "Terminal=false\n";
  return replace_whole_file(entry, content);
}

Result<void, std::string> autostart_delete(const std::filesystem::path& entry) {
  if (::unlink(entry.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return err(io_text(entry, errno));
  }
  // An entry that a power cut brought back would start the program with the session again.
  sync_folder(entry.parent_path());
  return {};
}

Result<void, std::string> apply_run_value(bool enabled, const std::filesystem::path& install_path,
                                          const EnvLookup& env) {
  auto entry = autostart_entry_path(env);
  if (!entry.ok()) return err(entry.error());
  if (!enabled) return autostart_delete(entry.value());
  if (install_path.empty()) return err(std::string("the program's own path could not be found"));
  return autostart_write(entry.value(), install_path);
}

bool read_autostart_choice(const std::filesystem::path& data_dir) {
  auto text = read_whole_file(autostart_choice_path(data_dir));
  return !(text.ok() && trim_ascii_space(text.value()) == "off");
}

Result<void, std::string> write_autostart_choice(const std::filesystem::path& data_dir, bool enabled,
                                                 const std::filesystem::path& install_path,
                                                 const EnvLookup& env) {
  if (auto dir = ensure_private_dir(data_dir); !dir.ok()) return err(dir.error());
  if (auto saved = replace_whole_file(autostart_choice_path(data_dir), enabled ? "on" : "off"); !saved.ok()) {
    return err(saved.error());
  }
  return apply_run_value(enabled, install_path, env);
}

void apply_autostart_setting(const std::filesystem::path& data_dir,
                             const std::filesystem::path& install_path, const EnvLookup& env) {
  auto applied = apply_run_value(read_autostart_choice(data_dir), install_path, env);
  if (!applied.ok()) {
    log_warn(log_target::kApp, "could not set Quorvex to start with Windows: " + applied.error());
  }
}

}  // namespace qiv
