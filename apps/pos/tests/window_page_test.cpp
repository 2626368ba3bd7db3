// The page in the real window, on a private X screen of 1366×800: the first-run screen in Geist
// on #fbfbfa with a script loaded on demand over the app's own scheme, a command answered
// through the message handler (and one nested too deep refused), page storage kept across a
// restart of the program; a store in the night theme shows its sign-in screen dark, and the
// window behind the page takes the theme's colour; a database key the store cannot unlock
// shows the failure card. Each case leaves a screenshot for a person to check.
#include <gtest/gtest.h>

#ifdef QIV_HAS_WINDOW

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "apps/pos/tests/support/private_display.h"
#include "apps/pos/tests/support/screen_capture.h"
#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PrivateDisplay;
using testing::Rgb;
using testing::Sandbox;
using testing::ScreenPicture;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

constexpr int kWidth = 1366;
constexpr int kHeight = 800;
constexpr Rgb kDefaultBackground = {0xfb, 0xfb, 0xfa};

// What every probe below starts with: the page's own command channel, a wait for a state of
// the page (which gives up with what the page shows, so a failure says where it stood), and a
// wait until the fonts in use are in and the next frame is painted.
constexpr const char* kProbeHelpers = R"JS(
const call = (command, args) => window.webkit.messageHandlers.qiv.postMessage({command, args});
const shown = () => document.body.innerText;
const until = (test, what) => new Promise((resolve, reject) => {
  const started = Date.now();
  const look = () => {
    const value = test();
    if (value) return resolve(value);
    if (Date.now() - started > 60000) {
      return reject(new Error('never saw ' + what + '; the page at ' + location.pathname + ' shows: ' + shown().slice(0, 400)));
    }
    setTimeout(look, 50);
  };
  look();
});
const painted = async () => {
  await document.fonts.ready;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
};
const looks = () => ({
  path: location.pathname,
  theme: document.documentElement.getAttribute('data-qiv-theme'),
  background: getComputedStyle(document.body).backgroundColor,
  font: getComputedStyle(document.body).fontFamily,
  loadedFonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
});
)JS";

// The first-run screen; then one of the scripts that the main script loads only on demand (a
// lazy route's), imported by its module address as the router does, with its digest checked
// against the policy that the app's scheme sends; app_info through the channel; and a mark in
// page storage, reporting the one a previous run left.
constexpr const char* kFirstRunProbe = R"JS(
await until(() => shown().includes('Welcome to Quorvex'), 'the first-run screen');
await painted();
const mainScript = document.querySelector('script[type="module"]').getAttribute('src');
const mainText = await (await fetch(mainScript)).text();
const chunks = [...new Set(mainText.match(/(assets|\.)\/[\w.-]+\.js/g) ?? [])]
  .map((name) => '/assets/' + name.slice(name.indexOf('/') + 1))
  .filter((path) => path !== mainScript);
const chunk = chunks.find((path) => /Screen|-page-/.test(path)) ?? chunks[0] ?? null;
let chunkLoaded = false;
let chunkDigest = null;
if (chunk !== null) {
  const module = await import(chunk);
  chunkLoaded = Object.keys(module).length > 0;
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', await (await fetch(chunk)).arrayBuffer()));
  chunkDigest = "'sha256-" + btoa(String.fromCharCode(...bytes)) + "'";
}
const reloaded = await fetch('/app/settings/about');
const policy = reloaded.headers.get('content-security-policy');
const reloadedIsEntry = (await reloaded.text()).includes('<div id="root">');
const info = await call('app_info', {});
// The call is level 1 and its args level 2: 127 levels in all still reach the command, 128 do not.
const nested = (levels) => { let value = 1; for (let i = 0; i < levels; i++) value = [value]; return value; };
const deepest = await call('app_info', {x: nested(125)});
const tooDeep = await call('app_info', {x: nested(126)});
const kept = localStorage.getItem('qiv.windowSmoke');
localStorage.setItem('qiv.windowSmoke', MARK);
return {...looks(), mainScript, chunk, chunkLoaded, chunkDigest, policy, reloadedIsEntry, version: info?.ok?.version ?? null, kept,
        deepestVersion: deepest?.ok?.version ?? null, tooDeep};
)JS";

constexpr const char* kSignInProbe = R"JS(
await until(() => shown().includes(OWNER) && document.documentElement.getAttribute('data-qiv-theme') === 'night',
            'the sign-in screen in the night theme');
await painted();
return looks();
)JS";

// The same screen with every element's own background taken away: what shows then is the
// colour the window paints behind the page, which the page set when it applied its theme.
constexpr const char* kBehindThePageProbe = R"JS(
await until(() => shown().includes(OWNER) && document.documentElement.getAttribute('data-qiv-theme') === 'night',
            'the sign-in screen in the night theme');
const themed = looks();
for (const element of [document.documentElement, ...document.querySelectorAll('*')]) {
  element.style.setProperty('background', 'transparent', 'important');
}
await painted();
return themed;
)JS";

constexpr const char* kBootFailureProbe = R"JS(
await until(() => shown().includes('The app could not start') && shown().includes(WRONG_KEY), 'the failure card');
await painted();
const retry = [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Try again');
return {...looks(), retry};
)JS";

json answered(const ServeAddress& at, const std::string& command, const json& args = json::object()) {
  testing::HttpAnswer answer = testing::call_command(at, command, args);
  json envelope = json::parse(answer.body, nullptr, false);
  EXPECT_TRUE(envelope.is_object() && envelope.contains("ok")) << command << ": " << answer.body;
  return envelope.is_object() ? envelope.value("ok", json()) : json();
}

// One write of a plan that must change exactly one row, and a plan of such writes.
json step(const std::string& sql, json params) {
  json out = json::object();
  out["sql"] = sql;
  out["params"] = std::move(params);
  out["expectChanges"] = 1;
  return out;
}

json plan(std::initializer_list<json> steps) {
  json out = json::object();
  out["steps"] = json::array();
  for (const auto& s : steps) out["steps"].push_back(s);
  return out;
}

// The serve host on a data folder, for making the state the window then starts on.
class ServeHost {
 public:
  explicit ServeHost(const std::map<std::string, std::string>& env)
      : program_(test_executable(), {"--serve", "--port", "0"}, env) {
    if (auto line = program_.next_line_starting("serving on ")) {
      if (auto at = testing::parse_serve_line(*line)) at_ = *at;
    }
  }
  bool serving() const { return at_.port != 0; }
  const ServeAddress& at() const { return at_; }
  std::optional<int> stop() {
    program_.signal(SIGTERM);
    return program_.wait_exit();
  }
  std::string error_output() const { return program_.error_output(); }

 private:
  SpawnedProgram program_;
  ServeAddress at_;
};

class PageInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateDisplay::available()) GTEST_SKIP() << "no X server program (Xvfb) to run the window on";
    display_ = std::make_unique<PrivateDisplay>(kWidth, kHeight);
    ASSERT_TRUE(display_->started()) << display_->failure();
    x_ = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(x_, nullptr) << "cannot open " << display_->name();
  }

  void TearDown() override {
    if (x_ != nullptr) XCloseDisplay(x_);
  }

  // The window's environment: the private screen, and `probe` run in the page once it loaded.
  std::map<std::string, std::string> window_env(const Sandbox& box, const std::string& probe) const {
    return box.env({{"window_probe", std::string(kProbeHelpers) + probe}},
                   {{"DISPLAY", display_->name()}, {"XAUTHORITY", ""}});  // the private server wants no cookie
  }

  static json probe_result(SpawnedProgram& program) {
    auto line = program.next_line_starting("window probe: ");
    EXPECT_TRUE(line) << "the page did not report; stderr: " << program.error_output();
    if (!line) return json();
    json seen = json::parse(line->substr(std::string("window probe: ").size()), nullptr, false);
    EXPECT_FALSE(seen.is_object() && seen.contains("error")) << seen.dump();
    return seen;
  }

  // The screen once the page's picture has settled with `corner` in its top-left corner (the
  // window fills the private screen), saved as <name>.png.
  std::optional<ScreenPicture> screenshot(const std::string& name, Rgb corner) {
    auto picture = testing::settled_screen(x_, [&](const ScreenPicture& p) { return p.at(4, 4) == corner; });
    if (!picture) {
      auto now = testing::capture_screen(x_);
      ADD_FAILURE() << "the screen never settled on " << testing::to_hex(corner) << " for " << name
                    << "; its corner is " << (now ? testing::to_hex(now->at(4, 4)) : "unreadable");
      if (now) testing::save_screenshot(*now, name);
      return std::nullopt;
    }
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
    EXPECT_TRUE(testing::save_screenshot(*picture, name)) << "could not write " << name << ".png";
    return picture;
  }

  std::unique_ptr<PrivateDisplay> display_;
  Display* x_ = nullptr;
};

TEST_F(PageInWindow, FirstRunScreenLoadsOnDemandScriptsAndFontsAnswersACommandAndKeepsStorageAcrossARestart) {
  Sandbox box;
  const std::string probe = "const MARK = 'kept-7f3a';" + std::string(kFirstRunProbe);

  SpawnedProgram first(test_executable(), {}, window_env(box, probe));
  json seen = probe_result(first);
  EXPECT_EQ(seen["path"], "/start") << seen.dump();
  EXPECT_EQ(seen["version"], "0.2.4");
  EXPECT_EQ(seen["deepestVersion"], "0.2.4");
  EXPECT_EQ(seen["tooDeep"], json({{"err", "a call to the native side is {command, args}"}}));
  EXPECT_TRUE(seen["kept"].is_null()) << "a fresh data folder has no page storage: " << seen.dump();

  // Geist is what the text is set in, and a face of it loaded (the style sheet names its files
  // under the app's own scheme, and the policy allows fonts from nowhere else but data: addresses).
  EXPECT_NE(seen["font"].get<std::string>().find("Geist"), std::string::npos) << seen["font"];
  bool geist_loaded = false;
  for (const auto& family : seen["loadedFonts"]) {
    geist_loaded |= family.get<std::string>().find("Geist") != std::string::npos;
  }
  EXPECT_TRUE(geist_loaded) << seen["loadedFonts"];

  // The script loaded on demand ran; a reloaded route is answered with the entry document and
  // the policy that lists the script's digest.
  ASSERT_TRUE(seen["chunk"].is_string()) << "the main script names no script to load on demand";
  EXPECT_TRUE(seen["chunkLoaded"]) << seen["chunk"];
  EXPECT_EQ(seen["reloadedIsEntry"], true);
  std::string policy = seen["policy"].is_string() ? seen["policy"].get<std::string>() : "";
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find(seen["chunkDigest"].get<std::string>()), std::string::npos)
      << seen["chunk"] << " " << seen["chunkDigest"] << " is not in " << policy;

  EXPECT_EQ(testing::parse_css_rgb(seen["background"].get<std::string>()), kDefaultBackground) << seen["background"];
  screenshot("gtk-first-run", kDefaultBackground);

  first.signal(SIGTERM);
  ASSERT_EQ(first.wait_exit(), 0) << first.error_output();

  SpawnedProgram second(test_executable(), {}, window_env(box, probe));
  json again = probe_result(second);
  EXPECT_EQ(again["kept"], "kept-7f3a") << "page storage did not survive the restart: " << again.dump();
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait_exit(), 0) << second.error_output();
}

TEST_F(PageInWindow, StoreInTheNightThemeShowsItsSignInScreenDarkOnADarkWindow) {
  Sandbox box;
  const std::string owner = "Amna Raza";
  {
    // A finished store made by commands: its id, the store row in the night theme, its owner.
    ServeHost host(box.env());
    ASSERT_TRUE(host.serving()) << host.error_output();
    ASSERT_EQ(answered(host.at(), "startup")["status"], "noStore");
    answered(host.at(), "db_batch",
             plan({step("INSERT INTO app_meta (key, value) VALUES ('store_id', ?)",
                        json::array({"0193c1a0-0000-7000-8000-00000000a001"}))}));
    json started = answered(host.at(), "startup");
    ASSERT_EQ(started["status"], "ready") << started.dump();
    std::string store_id = started["storeId"];
    json password = answered(host.at(), "hash_secret", {{"secret", "owner-pass-1"}});
    json pin = answered(host.at(), "hash_secret", {{"secret", "1357"}});
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    answered(host.at(), "db_batch",
             plan({step("INSERT INTO store (id, store_id, theme, setup_completed_at, created_at, updated_at) "
                        "VALUES (?, ?, 'night', ?, ?, ?)",
                        json::array({store_id, store_id, now, now, now})),
                   step("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, "
                        "max_discount_bps, is_active, created_at, updated_at) "
                        "VALUES (?, ?, ?, 'amna', ?, ?, 'owner', 10000, 1, ?, ?)",
                        json::array({"0193c1a0-0000-7000-8000-00000000b001", store_id, owner, password, pin,
                                     now, now}))}));
    ASSERT_EQ(host.stop(), 0) << host.error_output();
  }

  const std::string owner_const = "const OWNER = " + json(owner).dump() + ";";
  Rgb night{};
  {
    SpawnedProgram program(test_executable(), {}, window_env(box, owner_const + kSignInProbe));
    json seen = probe_result(program);
    EXPECT_EQ(seen["path"], "/login") << seen.dump();
    auto background = testing::parse_css_rgb(seen.value("background", std::string()));
    ASSERT_TRUE(background) << seen.dump();
    night = *background;
    EXPECT_NE(night, kDefaultBackground) << "the night theme kept the light page";
    screenshot("gtk-night", night);
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait_exit(), 0) << program.error_output();
  }

  SpawnedProgram program(test_executable(), {}, window_env(box, owner_const + kBehindThePageProbe));
  json seen = probe_result(program);
  EXPECT_EQ(testing::parse_css_rgb(seen.value("background", std::string())), night) << seen.dump();
  auto behind = testing::settled_screen(x_, [&](const ScreenPicture& p) { return p.at(4, 4) == night; });
  EXPECT_TRUE(behind) << "the window behind the page did not take the theme's colour " << testing::to_hex(night);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
}

TEST_F(PageInWindow, KeyVaultOfAnotherDataFolderShowsTheFailureCard) {
  Sandbox box;
  const fs::path other = box.root() / "other-data";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::owner_all);
  // Two data folders, each with its own database key, sealed with the same machine key file.
  for (const auto& [dir, label] : {std::pair{box.data(), "own"}, std::pair{other, "other"}}) {
    ServeHost host(box.env({}, {{"QIV_DATA_DIR", dir.string()}}));
    ASSERT_TRUE(host.serving()) << label << ": " << host.error_output();
    EXPECT_EQ(answered(host.at(), "startup")["status"], "noStore") << label;
    ASSERT_EQ(host.stop(), 0) << label << ": " << host.error_output();
  }
  ASSERT_TRUE(fs::exists(other / "keystore.json"));
  fs::copy_file(other / "keystore.json", box.data() / "keystore.json", fs::copy_options::overwrite_existing);

  const std::string probe =
      "const WRONG_KEY = 'The pharmacy data could not be unlocked. Contact Kelvo support.';" +
      std::string(kBootFailureProbe);
  SpawnedProgram program(test_executable(), {}, window_env(box, probe));
  json seen = probe_result(program);
  EXPECT_EQ(seen["path"], "/") << seen.dump();
  EXPECT_EQ(seen["retry"], true) << seen.dump();
  screenshot("gtk-boot-failure", kDefaultBackground);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
}

}  // namespace
}  // namespace qiv

#endif  // QIV_HAS_WINDOW
