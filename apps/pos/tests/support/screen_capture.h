// Test support: what an X screen shows, read with XGetImage, and written out as a PNG for a
// person to check. The pictures land in $QIV_SCREENSHOT_DIR, or build/screenshots of the
// source tree, one file per name; a later run overwrites them.
#pragma once

#ifdef QIV_HAS_WINDOW

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qiv::testing {

using Rgb = std::array<std::uint8_t, 3>;

struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel

  Rgb at(int x, int y) const;
  bool operator==(const ScreenPicture&) const = default;
};

// The whole screen of the display; none when the server refuses the read.
std::optional<ScreenPicture> capture_screen(Display* display);

// The screen once it has settled: two captures in a row alike and `ready` true of them.
// None when that did not happen within the tests' patience.
std::optional<ScreenPicture> settled_screen(Display* display,
                                            const std::function<bool(const ScreenPicture&)>& ready);

// Writes <screenshot dir>/<name>.png; answers the path, or none when it could not be written.
std::optional<std::filesystem::path> save_screenshot(const ScreenPicture& picture, const std::string& name);

// "rgb(12, 34, 56)" or "rgba(12, 34, 56, 1)" as the page writes a computed colour.
std::optional<Rgb> parse_css_rgb(const std::string& text);

std::string to_hex(Rgb colour);

}  // namespace qiv::testing

#endif  // QIV_HAS_WINDOW
