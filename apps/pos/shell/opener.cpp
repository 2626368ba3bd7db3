/*
 * Decides which addresses may go to the desktop's default handler and hands them over. The command
 * checks that it was given a url and leaves the rest to open_url, which applies the allow-list
 * before anything is launched. click_leaves_web_view is a separate decision, made from the mouse
 * button, the keys and the scheme alone; it does not consult the allow-list.
 */
#include "apps/pos/shell/opener.h"

#include <algorithm>
#include <cctype>

#ifdef QIV_HAS_WINDOW
#include <gio/gio.h>
#endif

#include "apps/pos/command_args.h"
#include "libs/core/keys/built_in_keys.h"
#include "libs/platform/utf8_prefix.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

constexpr std::string_view kWhatsappChatLinks = "https://wa.me/";

// An address is under `base` when it is `base` or continues it with a path, query or
// fragment; "https://owner.example.evil" is not under "https://owner.example".
bool is_at_or_under(std::string_view url, std::string_view base) {
  // Every text starts with an empty one, so without the first test an unset base would allow any
  // address.
  if (base.empty() || !url.starts_with(base)) return false;
  // A base ending in '/' already closes the host or folder name, so whatever follows is under it.
  if (url.size() == base.size() || base.back() == '/') return true;
  char next = url[base.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string lower_scheme(std::string_view uri) {
  std::size_t colon = uri.find(':');
  // Without a colon the scheme is empty, which matches none of the accepted ones.
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool opener_url_allowed(std::string_view url, std::string_view owner_web_url, std::string_view tariff_url) {
  // No address may carry white space or control characters.
  for (unsigned char c : url) {
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not taken for negative
    // values and refused here.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // The tariff page is one fixed address, never a prefix for others.
  const bool tariff = !tariff_url.empty() && url == tariff_url && url.starts_with("https://");
  return tariff || is_at_or_under(url, kWhatsappChatLinks) || is_at_or_under(url, owner_web_url);
}

bool click_leaves_web_view(const LinkClick& click) {
  if (click.button != 1 || click.meta || click.alt) return false;
  // A plain click on an ordinary link stays in the web view, whatever its scheme.
  if (!click.new_window && !click.ctrl && !click.shift) return false;
  std::string scheme = lower_scheme(click.uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void, std::string> open_url(const std::string& url) {
  // The check sits here rather than in the command handler, so direct callers are held to the same
  // list.
  if (!opener_url_allowed(url, owner_dashboard_url(), build::kTariffUrl)) {
    return err("not allowed to open " + utf8_prefix(url));
  }
#ifdef QIV_HAS_WINDOW
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // GLib may fail without filling in error, so its message is read only when there is one.
    std::string text = "could not open " + utf8_prefix(url) + ": " + (error ? error->message : "no handler");
    if (error) g_error_free(error);
    return err(std::move(text));
  }
  return {};
#else
  return err("could not open " + utf8_prefix(url) + ": this build has no desktop handlers");
#endif
}

void register_opener(ShellPlugins& plugins) {
  plugins.add("opener:open_url", [](ShellHost&, const nlohmann::json& raw, ReplyFn reply) {
    CommandArgs args("opener:open_url", raw);
    auto url = args.text("url");
    if (!url.ok()) return reply(CommandAnswer{false, url.error()});
    auto opened = open_url(url.value());
    if (!opened.ok()) return reply(CommandAnswer{false, opened.error()});
    reply(CommandAnswer{true, nullptr});
  });
}

}  // namespace qiv
