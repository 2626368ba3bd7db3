#include "libs/core/data_dir.h"

#include <sys/stat.h>

#include <cstdlib>

namespace qiv {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Result<std::filesystem::path, std::string> resolve_data_dir(EnvLookup env) {
  if (auto over = env("QIV_DATA_DIR"); over && !over->empty()) {
    return std::filesystem::path(*over);
  }
  std::filesystem::path base;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = env("HOME");
    if (!home || home->empty()) {
      return err(std::string("the data folder cannot be found: HOME is not set"));
    }
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  return base / std::string(kAppIdentifier);
}

Result<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(ec.message());
  ::chmod(dir.c_str(), 0700);
  return {};
}

std::filesystem::path database_path(const std::filesystem::path& d) { return d / "pharmacy.db"; }
std::filesystem::path keystore_path(const std::filesystem::path& d) { return d / "keystore.json"; }
std::filesystem::path catalog_path(const std::filesystem::path& d) { return d / "catalog.db"; }
std::filesystem::path tax_rules_path(const std::filesystem::path& d) { return d / "tax-rules.json"; }
std::filesystem::path cloud_file_path(const std::filesystem::path& d) { return d / "cloud.json"; }
std::filesystem::path counter_file_path(const std::filesystem::path& d) { return d / "counter.json"; }
std::filesystem::path lan_hub_path(const std::filesystem::path& d) { return d / "lan-hub.json"; }
std::filesystem::path fiscal_token_path(const std::filesystem::path& d) { return d / "fiscal-token.json"; }
std::filesystem::path fiscal_status_path(const std::filesystem::path& d) { return d / "fiscal-status.json"; }
std::filesystem::path backups_dir(const std::filesystem::path& d) { return d / "backups"; }
std::filesystem::path logs_dir(const std::filesystem::path& d) { return d / "logs"; }
std::filesystem::path autostart_choice_path(const std::filesystem::path& d) { return d / "autostart.txt"; }
std::filesystem::path webview_dir(const std::filesystem::path& d) { return d / "webview"; }

std::string i64_to_string(std::int64_t value) { return std::to_string(value); }

std::string hex_lower(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

std::string uuid_to_string(const std::array<std::uint8_t, 16>& uuid) {
  std::string hex = hex_lower(uuid.data(), uuid.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::optional<nlohmann::json> json_text_to_value(std::string_view text) {
  // nlohmann accepts trailing white space of any kind; JSON allows only these four.
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                     text[end - 1] == '\n')) {
    --end;
  }
  nlohmann::json value = nlohmann::json::parse(text.substr(0, end), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace qiv
