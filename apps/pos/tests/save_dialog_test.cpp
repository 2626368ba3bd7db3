// save_file in the real window, on a private X screen: a body whose bytes do not decode is
// refused in the decoder's words before any dialog opens (the window hands the command its
// arguments' text); a good one opens the save-as dialog, whose closing is a cancel that answers
// null and writes nothing; and Enter in the next one saves under the cleaned name in Downloads,
// where the dialog starts.
#include <gtest/gtest.h>

#ifdef QIV_HAS_WINDOW

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/pos/tests/support/private_display.h"
#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PrivateDisplay;
using testing::Sandbox;
using testing::SpawnedProgram;
using testing::test_executable;

constexpr const char* kProbe = R"JS(
const call = (command, args) => window.webkit.messageHandlers.qiv.postMessage({command, args});
const refused = await call('save_file', {fileName: 'a.xlsx', bytes: [80, 256]});
const cancelled = await call('save_file', {fileName: 'Sales 1/2/2025.xlsx', bytes: [80, 75, 3, 4]});
const saved = await call('save_file', {fileName: 'Sales 1/2/2025.xlsx', bytes: [80, 75, 3, 4]});
return {refused, cancelled, saved};
)JS";

// A top-level window of the screen with this title; none when there is none yet.
std::optional<Window> window_titled(Display* x, const std::string& title) {
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The dialog of the moment, once it shows; none when patience runs out.
std::optional<Window> wait_for_dialog(Display* x, std::optional<Window> not_this = std::nullopt) {
  auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<Window> dialog = window_titled(x, "Save As");
    XWindowAttributes seen{};
    if (dialog && dialog != not_this && XGetWindowAttributes(x, *dialog, &seen) != 0 &&
        seen.map_state == IsViewable) {
      return dialog;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// A Return typed on the keyboard, with the dialog holding the focus (no window manager gives
// it one on this screen).
void press_return(Display* x, Window window) {
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  const KeyCode key = XKeysymToKeycode(x, XK_Return);
  XTestFakeKeyEvent(x, key, True, CurrentTime);
  XTestFakeKeyEvent(x, key, False, CurrentTime);
  XFlush(x);
}

// What a window manager sends when the user closes a window.
void ask_to_close(Display* x, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
}

TEST(SaveDialogInWindow, RefusesBadBytesUnaskedTakesAClosedDialogAsACancelAndSavesInDownloadsOnReturn) {
  if (!PrivateDisplay::available()) GTEST_SKIP() << "no X server program (Xvfb) to run the window on";
  PrivateDisplay display(1024, 768);
  ASSERT_TRUE(display.started()) << display.failure();
  Display* x = XOpenDisplay(display.name().c_str());
  ASSERT_NE(x, nullptr);
  std::unique_ptr<Display, int (*)(Display*)> closing(x, XCloseDisplay);

  Sandbox box;
  SpawnedProgram program(test_executable(), {},
                         box.env({{"window_probe", kProbe}}, {{"DISPLAY", display.name()}, {"XAUTHORITY", ""}}));
  // A window gone between a look and a message to it is no failure here (the handler is the
  // process's: the next test gets the one it had).
  struct KeptHandler {
    XErrorHandler before;
    ~KeptHandler() { XSetErrorHandler(before); }
  } kept{XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })};
  std::optional<Window> first = wait_for_dialog(x);
  ASSERT_TRUE(first) << "no save-as dialog opened; stderr: " << program.error_output();
  ask_to_close(x, *first);
  std::optional<Window> second = wait_for_dialog(x, first);
  ASSERT_TRUE(second) << "no second save-as dialog opened; stderr: " << program.error_output();
  // The name field takes the key once the dialog has settled; until the page reports, each
  // Return is one more try (a Return after the dialog closed goes nowhere).
  std::optional<std::string> line;
  auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (!line && std::chrono::steady_clock::now() < deadline && !program.wait_exit(std::chrono::seconds(0))) {
    press_return(x, *second);
    line = program.next_line_starting("window probe: ", std::chrono::seconds(2));
  }
  ASSERT_TRUE(line) << program.error_output();
  json seen = json::parse(line->substr(std::string("window probe: ").size()), nullptr, false);
  EXPECT_EQ(seen["refused"],
            json({{"err", "invalid args `bytes` for command `save_file`: invalid value: integer `256`, expected u8"}}))
      << seen.dump();
  EXPECT_EQ(seen["cancelled"], json({{"ok", nullptr}})) << seen.dump();
  const fs::path saved = box.downloads() / "Sales 1-2-2025.xlsx";
  EXPECT_EQ(seen["saved"], json({{"ok", saved.string()}})) << seen.dump();
  EXPECT_EQ(testing::read_text(saved), std::string("PK\x03\x04", 4));
  EXPECT_EQ(std::distance(fs::directory_iterator(box.downloads()), fs::directory_iterator()), 1);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
}

}  // namespace
}  // namespace qiv

#endif  // QIV_HAS_WINDOW
