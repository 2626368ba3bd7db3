// The shell plug-ins' own rules: the opener's allow-list and link-click rule, the plug-in
// call routing, and GLib messages arriving in the application log.
#include <gtest/gtest.h>

#include <stdexcept>

#include "apps/pos/shell/glib_log.h"
#include "apps/pos/shell/opener.h"
#include "apps/pos/shell/shell_plugins.h"
#include "apps/pos/tests/support/spawned_program.h"
#include "libs/core/common/log.h"

#ifdef QIV_HAS_WINDOW
#include <glib.h>
#endif

namespace qiv {
namespace {

// Each row of this table passes the URL and the owner address, with no tariff address. Several
// refused rows begin with the very text of an allowed address and then run on with a dot, an at
// sign or more letters, which makes the host a different one. A check on the bare prefix would let
// them through, so the host has to end where the configured address ends.
TEST(Opener, AllowListTakesChatLinksTheOwnerDashboardAndTheTariffPageOnly) {
  const std::string owner = "https://owner.example";
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://wa.me/923001234567", true},
      {"https://wa.me/923001234567?text=Hello%20there", true},
      {"http://wa.me/923001234567", false},
      {"https://wa.me.evil.com/923001234567", false},
      {"https://wa.me@evil.com/", false},
      {"https://owner.example", true},
      {"https://owner.example/", true},
      {"https://owner.example/stores/7?tab=sales#top", true},
      {"https://owner.example.evil.com/", false},
      {"https://owner.example@evil.com/", false},
      {"https://owner.exampleevil/", false},
      {"http://owner.example/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"https://wa.me/92300 1234567", false},
      {"https://owner.example/\nhttps://evil.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url, owner), c.allowed) << c.url;
  // A build without a dashboard address allows the chat links and nothing else.
  EXPECT_FALSE(opener_url_allowed("https://anything.example/", ""));
  // With no dashboard address, the owner plus a slash is just "/", so a check that joined the two
  // without first testing for an empty owner would accept this.
  EXPECT_FALSE(opener_url_allowed("/", ""));
  EXPECT_TRUE(opener_url_allowed("https://wa.me/1", ""));

  // The tariff page: that address exactly, over HTTPS only.
  const std::string tariff = "https://tariff.example/chapter30";
  // The last row is a prefix of the tariff address, one character short, and the second and third
  // extend it; comparing in either direction by prefix would fail here.
  for (const auto& [url, allowed] : std::vector<std::pair<std::string, bool>>{
           {tariff, true},
           {tariff + "/", false},
           {tariff + "?x=1", false},
           {"https://tariff.example/", false},
           {"https://tariff.example/chapter3", false}}) {
    EXPECT_EQ(opener_url_allowed(url, owner, tariff), allowed) << url;
  }
  // The URL equals the configured address, so equality alone would pass it; the scheme has to be
  // tested as well.
  EXPECT_FALSE(opener_url_allowed("http://tariff.example/chapter30", owner, "http://tariff.example/chapter30"));
  // An empty URL equals an unset tariff address, and that must not count as a match.
  EXPECT_FALSE(opener_url_allowed("", owner, ""));
}

// A click leaves the web view when three conditions hold together: primary button without Alt or
// Meta; a new-window target, Ctrl or Shift; and an http, https, mailto or tel address. The refused
// rows each break one condition and meet the other two. The upper-case TEL row shows that the
// scheme is matched regardless of case.
TEST(Opener, OnlyPrimaryNewWindowOrModifiedClicksToWebAddressesLeaveTheWebView) {
  struct Case {
    LinkClick click;
    bool leaves;
  };
  // The four modifiers are passed in the order ctrl, shift, alt, meta; being plain bools, swapped
  // ones would still compile.
  auto click = [](bool new_window, unsigned button, bool ctrl, bool shift, bool alt, bool meta,
                  std::string_view uri) {
    LinkClick c;
    c.new_window = new_window;
    c.button = button;
    c.ctrl = ctrl;
    c.shift = shift;
    c.alt = alt;
    c.meta = meta;
    c.uri = uri;
    return c;
  };
  const std::vector<Case> cases = {
      {click(true, 1, false, false, false, false, "https://wa.me/1"), true},
      {click(false, 1, true, false, false, false, "http://x.example/"), true},
      {click(false, 1, false, true, false, false, "mailto:a@b.example"), true},
      {click(true, 1, false, false, false, false, "TEL:+92300"), true},
      {click(false, 1, false, false, false, false, "https://wa.me/1"), false},  // a plain click
      {click(true, 2, false, false, false, false, "https://wa.me/1"), false},   // middle button
      {click(true, 1, false, false, true, false, "https://wa.me/1"), false},    // Alt held
      {click(false, 1, true, false, false, true, "https://wa.me/1"), false},    // Meta held
      {click(true, 1, false, false, false, false, "app://local/app/sell"), false},
      {click(true, 1, false, false, false, false, "file:///etc/passwd"), false},
      {click(true, 1, false, false, false, false, "javascript:alert(1)"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(click_leaves_web_view(c.click), c.leaves) << c.click.uri;
}

class NoHost : public ShellHost {
 public:
  _GtkWindow* dialog_parent() override { return nullptr; }
  // The callback is dropped unrun, so a plug-in that waited for the shutdown would never continue
  // with this host.
  void shut_down_then(std::function<void()>) override {}
};

// The return value says whether the name was taken: false leaves the answer to the caller, while
// true holds even for a handler that throws or a plug-in name nobody registered.
TEST(ShellPluginsRouting, PluginNamesAreAnsweredOnceCommandNamesPassOn) {
  NoHost host;
  ShellPlugins plugins;
  plugins.add("demo:twice", [](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    reply(CommandAnswer{true, 1});
    reply(CommandAnswer{true, 2});
  });
  plugins.add("demo:throws", [](ShellHost&, const nlohmann::json&, ReplyFn) {
    throw std::runtime_error("disk gone");
  });
  // The host is passed by address and declared before the plug-ins, so it is destroyed after them.
  plugins.attach(&host);

  // The answers are compared without any waiting, so each reply has to arrive before its call
  // returns.
  std::vector<std::string> answers;
  ReplyFn collect = [&](CommandAnswer a) { answers.push_back(answer_envelope(a)); };
  EXPECT_FALSE(plugins.call("app_info", nlohmann::json::object(), collect));
  EXPECT_TRUE(plugins.call("demo:twice", nlohmann::json::object(), collect));
  EXPECT_TRUE(plugins.call("demo:throws", nlohmann::json::object(), collect));
  EXPECT_TRUE(plugins.call("demo:missing", nlohmann::json::object(), collect));
  // Four calls give three answers: the command name adds none, and the second reply of the first
  // plug-in is discarded, or a line with 2 would follow the 1.
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"ok":1})",
                         R"({"err":{"code":"IO_ERROR","message":"io error: disk gone"}})",
                         R"({"err":"Command demo:missing not found"})",
                     }));
}

#ifdef QIV_HAS_WINDOW
// Five messages go in and four lines come out, as the debug one is dropped. Critical becomes
// ERROR, message and info both become INFO, and a null domain is written as GLib.
TEST(GlibLog, MessagesOfGlibGtkAndWebkitGoToTheAppLog) {
  testing::Sandbox box;
  ASSERT_TRUE(redirect_logger_for_tests(box.data()));
  install_glib_log_writer();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s misbehaved", "button");
  g_log("WebKit", G_LOG_LEVEL_CRITICAL, "assertion failed");
  g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "a message");
  g_log(nullptr, G_LOG_LEVEL_INFO, "no domain");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "debug noise");

  std::string text = testing::read_text(box.data() / "logs" / "app.log");
  std::vector<std::string> bodies;
  std::istringstream in(text);
  // Cuts the 21 characters of timestamp and space that start a line, since the time varies. A line
  // shorter than that would make substr throw.
  for (std::string line; std::getline(in, line);) bodies.push_back(line.substr(std::string("YYYY-MM-DD HH:MM:SSZ ").size()));
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "WARN  Gtk: widget button misbehaved",
                        "ERROR WebKit: assertion failed",
                        "INFO  GLib-GIO: a message",
                        "INFO  GLib: no domain",
                    }));
}
#endif

}  // namespace
}  // namespace qiv
