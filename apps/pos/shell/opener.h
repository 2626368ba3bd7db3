// The opener: hands an address to the user's default handler (GIO's, never a shell command
// line), limited to the allow-list (WhatsApp chat links, the owner dashboard and anything
// under it). The window host also asks it which link clicks leave the web view for the
// system's handler.
#pragma once

#include <string>
#include <string_view>

#include "apps/pos/shell/shell_plugins.h"
#include "libs/platform/result.h"

namespace qiv {

// True when `url` may be opened: an HTTPS WhatsApp chat link, `owner_web_url` itself or an
// address under it, or exactly the HTTPS `tariff_url`. An empty address allows nothing.
bool opener_url_allowed(std::string_view url, std::string_view owner_web_url, std::string_view tariff_url = {});

// A link click as the web view reports it.
struct LinkClick {
  bool new_window = false;  // the link targets a new window
  unsigned button = 0;      // 1 is the primary button
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  std::string_view uri;
};

// True when the web view must not follow the click and the system's handler takes it: a
// primary click without Meta or Alt, on a new-window link or with Ctrl or Shift held, to an
// http, https, mailto or tel address.
bool click_leaves_web_view(const LinkClick& click);

// Opens an allowed address with the default handler; the error text says why not.
Result<void, std::string> open_url(const std::string& url);

// Registers "opener:open_url" {url}.
void register_opener(ShellPlugins& plugins);

}  // namespace qiv
