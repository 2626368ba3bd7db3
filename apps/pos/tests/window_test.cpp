// The real program's window on an X display (the test run provides one with Xvfb; without a
// display these tests are skipped): "main" opens maximised with its minimum size and its icon, the page
// gets app_info through the message handler and boots to its first-run screen, a second start
// brings the window back, a close request hides it and the process ends with 0. The page
// storage stays in the data folder.
#include <gtest/gtest.h>

#ifdef QIV_HAS_WINDOW

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::kPatience;
using testing::Sandbox;
using testing::SpawnedProgram;
using testing::test_executable;

// A page on another origin (loopback only) that counts the requests it gets.
class ElsewherePage {
 public:
  ElsewherePage() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        ++requests_;
        const char answer[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>elsewhere</p>";
        ssize_t ignored = ::write(c, answer, sizeof answer - 1);
        (void)ignored;
        ::close(c);
      }
    });
  }
  ~ElsewherePage() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Tries to take the page to another origin (refused: the page stays and no request leaves),
// tries a fetch and an image from there and an inline script (all refused by the page's
// policy), asks through the page's own channel, then waits until the page's own boot, which asks the
// channel too, has reached the first-run screen, and reports what it saw. Had the navigation
// gone through, this script would have gone with its page and reported nothing.
constexpr const char* kProbe = R"JS(
const call = (command, args) => window.webkit.messageHandlers.qiv.postMessage({command, args});
location.href = ELSEWHERE;
await new Promise((resolve) => setTimeout(resolve, 300));
// The page's own boot may already have moved on to one of its routes: what matters is that the
// page is still one of ours.
const stayed = location.href.startsWith('app://local/') ? 'app://local/' : location.href;
const info = await call('app_info', {});
const missing = await call('no_such_command', {});
const shown = await new Promise((resolve) => {
  const look = () => document.body.innerText.includes('Welcome to Quorvex') ? resolve(true) : setTimeout(look, 50);
  look();
});
// The page's policy: no connection, image or inline script from anywhere but its own files.
const fetched = await fetch(ELSEWHERE).then(() => 'answered', () => 'refused');
const pictured = await new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve('loaded');
  img.onerror = () => resolve('refused');
  img.src = ELSEWHERE;
});
const inline = document.createElement('script');
inline.textContent = 'window.qivInlineRan = true;';
document.head.append(inline);
const inlineRan = window.qivInlineRan === true;
return {stayed, info, missing, shown, fetched, pictured, inlineRan};
)JS";

std::map<std::string, std::string> window_env(const Sandbox& box, const std::string& elsewhere) {
  std::map<std::string, std::string> extra = {{"DISPLAY", std::getenv("DISPLAY")}};
  if (const char* auth = std::getenv("XAUTHORITY")) extra["XAUTHORITY"] = auth;
  std::string probe = "const ELSEWHERE = " + nlohmann::json(elsewhere).dump() + ";" + kProbe;
  return box.env({{"window_probe", probe}}, extra);
}

class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  std::vector<unsigned long> cardinals(Window w, const char* property, Atom type) const {
    Atom actual;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, w, atom(property), 0, 1024, False, type, &actual, &format,
                           &count, &rest, &data) == Success && data != nullptr) {
      if (format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
      }
      XFree(data);
    }
    return out;
  }

  std::string text(Window w, const char* property) const {
    Atom actual;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, atom(property), 0, 1024, False, AnyPropertyType, &actual,
                           &format, &count, &rest, &data) == Success && data != nullptr) {
      if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return out;
  }

  // The top-level window of process `pid` with the role "main", once it exists.
  std::optional<Window> main_window_of(pid_t pid) const {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      Window root_return, parent;
      Window* children = nullptr;
      unsigned int count = 0;
      XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
      std::optional<Window> found;
      for (unsigned int i = 0; i < count && !found; ++i) {
        auto pids = cardinals(children[i], "_NET_WM_PID", XA_CARDINAL);
        if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid) &&
            text(children[i], "WM_WINDOW_ROLE") == "main") {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  int map_state(Window w) const {
    XWindowAttributes attrs{};
    XGetWindowAttributes(display_, w, &attrs);
    return attrs.map_state;
  }

  bool wait_map_state(Window w, int state) const {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (map_state(w) == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // What a window manager's close button sends.
  void request_close(Window w) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

bool contains_webkit_folder(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().find("webkit") != std::string::npos) return true;
  }
  return false;
}

class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the X display";
  }

  nlohmann::json probe(SpawnedProgram& program) {
    auto line = program.next_line_starting("window probe: ");
    EXPECT_TRUE(line) << "the page did not report; stderr: " << program.error_output();
    if (!line) return nlohmann::json();
    return nlohmann::json::parse(line->substr(std::string("window probe: ").size()), nullptr, false);
  }

  XConnection x_;
};

TEST_F(WindowProgram, OpensTheMainWindowServesThePageComesBackOnSecondStartAndClosesWithZero) {
  Sandbox box;
  ElsewherePage elsewhere;
  SpawnedProgram program(test_executable(), {}, window_env(box, elsewhere.url()));

  nlohmann::json seen = probe(program);
  EXPECT_EQ(seen["info"]["ok"]["version"], "0.2.4") << seen.dump();
  EXPECT_EQ(seen["missing"], nlohmann::json({{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(seen["shown"], true);
  EXPECT_EQ(seen["stayed"], "app://local/");
  EXPECT_EQ(seen["fetched"], "refused");
  EXPECT_EQ(seen["pictured"], "refused");
  EXPECT_EQ(seen["inlineRan"], false);
  EXPECT_EQ(elsewhere.requests(), 0);

  auto window = x_.main_window_of(program.pid());
  ASSERT_TRUE(window) << "no window with the role main";
  EXPECT_EQ(x_.text(*window, "_NET_WM_NAME"), "Quorvex");
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x_.get(), *window, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1024);
  EXPECT_EQ(hints.min_height, 700);
  auto states = x_.cardinals(*window, "_NET_WM_STATE", XA_ATOM);
  auto has_state = [&](const char* name) {
    return std::find(states.begin(), states.end(), x_.atom(name)) != states.end();
  };
  EXPECT_TRUE(has_state("_NET_WM_STATE_MAXIMIZED_VERT") && has_state("_NET_WM_STATE_MAXIMIZED_HORZ"));
  // The icon: width, height, then ARGB rows; the mark's rounded tile leaves its corner clear.
  auto icon = x_.cardinals(*window, "_NET_WM_ICON", XA_CARDINAL);
  ASSERT_GE(icon.size(), 2u + 128u) << "no _NET_WM_ICON";
  EXPECT_EQ(icon[0], 128u);
  EXPECT_EQ(icon[1], 128u);
  EXPECT_EQ(icon[2] >> 24, 0u) << "the corner is not transparent";
  EXPECT_EQ(icon[2 + 64] & 0xFFFFFFFFu, 0xFF0A0A0Au) << "the top edge is not the mark's tile";

  // Without a window manager, taking the window off the screen is what minimising does.
  XUnmapWindow(x_.get(), *window);
  XFlush(x_.get());
  ASSERT_TRUE(x_.wait_map_state(*window, IsUnmapped));
  SpawnedProgram second(test_executable(), {}, window_env(box, elsewhere.url()));
  EXPECT_EQ(second.wait_exit(), 0) << second.error_output();
  EXPECT_TRUE(x_.wait_map_state(*window, IsViewable)) << "the second start did not bring the window back";

  x_.request_close(*window);
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();

  // Page storage and cache live in the data directory, nowhere under home.
  EXPECT_FALSE(fs::is_empty(box.data() / "webview"));
  EXPECT_FALSE(contains_webkit_folder(box.home()));
  EXPECT_FALSE(contains_webkit_folder(box.xdg_data()));
  EXPECT_FALSE(contains_webkit_folder(box.xdg_cache()));
}

TEST_F(WindowProgram, SigtermIsACloseRequest) {
  Sandbox box;
  ElsewherePage elsewhere;
  SpawnedProgram program(test_executable(), {}, window_env(box, elsewhere.url()));
  EXPECT_EQ(probe(program)["shown"], true);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
}

}  // namespace
}  // namespace qiv

#endif  // QIV_HAS_WINDOW
