/*
 * Reads the root window of an X display into plain RGB bytes and turns such pictures and colours
 * into forms a test can compare or a person can view. settled_screen repeats capture_screen until
 * the picture stands still, and save_screenshot writes a picture as a PNG. Failures come back as
 * an empty optional, so the caller decides whether the test fails.
 */
#include "apps/pos/tests/support/screen_capture.h"

#ifdef QIV_HAS_WINDOW

#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv::testing {

namespace fs = std::filesystem;

namespace {

// The 8-bit value of one channel of a TrueColor pixel, from its mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // An empty mask has no lowest set bit, so the loop below would never find its end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  unsigned long max = mask >> shift;
  unsigned long value = (pixel & mask) >> shift;
  // Scales the channel's own range to 0..255, rounding down: with mask 0xf800 the shift is 11 and
  // max is 31, so a value of 16 gives 16 * 255 / 31 = 131.
  return static_cast<std::uint8_t>(value * 255 / max);
}

fs::path screenshot_dir() {
  if (const char* dir = std::getenv("QIV_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::path(QIV_SOURCE_DIR) / "build" / "screenshots";
}

}  // namespace

Rgb ScreenPicture::at(int x, int y) const {
  // Rows carry no padding: in a picture 640 wide, (2, 1) starts at byte (640 + 2) * 3 = 1926.
  // There is no range check, so x and y must lie inside the picture.
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<ScreenPicture> capture_screen(Display* display) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display, root, &attrs) == 0) return std::nullopt;
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  ScreenPicture picture;
  picture.width = attrs.width;
  picture.height = attrs.height;
  picture.rgb.reserve(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height) * 3);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(channel(pixel, image->red_mask));
      picture.rgb.push_back(channel(pixel, image->green_mask));
      picture.rgb.push_back(channel(pixel, image->blue_mask));
    }
  }
  // Frees the pixel data along with the image; the picture holds its own copy by now.
  XDestroyImage(image);
  return picture;
}

std::optional<ScreenPicture> settled_screen(Display* display,
                                            const std::function<bool(const ScreenPicture&)>& ready) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::optional<ScreenPicture> last;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<ScreenPicture> now = capture_screen(display);
    // `ready` is asked only about a picture equal to the one before it. A failed capture empties
    // `last`, so two fresh alike captures are needed after it.
    if (now && last && *now == *last && ready(*now)) return now;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::optional<fs::path> save_screenshot(const ScreenPicture& picture, const std::string& name) {
  std::error_code ec;
  fs::path dir = screenshot_dir();
  fs::create_directories(dir, ec);
  fs::path file = dir / (name + ".png");
  // The pixbuf borrows the picture's bytes and has no function to free them, so the picture must
  // outlive it. The row stride is width * 3, as the rows are packed.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                               picture.height, picture.width * 3, nullptr, nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  if (error != nullptr) g_error_free(error);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  return file;
}

std::optional<Rgb> parse_css_rgb(const std::string& text) {
  static const std::regex re(R"(^rgba?\((\d+),\s*(\d+),\s*(\d+)(,\s*[\d.]+)?\)$)");
  std::smatch m;
  if (!std::regex_match(text, m, re)) return std::nullopt;
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    int v = std::stoi(m[i + 1]);
    // The pattern takes digits of any size, so 256 and above is refused here rather than wrapped
    // to a byte. An alpha part is matched but dropped.
    if (v > 255) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return out;
}

std::string to_hex(Rgb colour) {
  // Room for '#', six digits and the closing zero: {12, 34, 56} becomes "#0c2238".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
  return text;
}

}  // namespace qiv::testing

#endif  // QIV_HAS_WINDOW
