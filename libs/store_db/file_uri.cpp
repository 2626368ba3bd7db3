#include "libs/store_db/file_uri.h"

#include "libs/platform/utf8_lossy.h"

namespace qiv {

std::string file_uri(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path.native());
  std::string uri = "file://";
  if (!text.starts_with("/")) uri += '/';
  uri.reserve(uri.size() + text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '#': uri += "%23"; break;
      case '%': uri += "%25"; break;
      case '?': uri += "%3F"; break;
      // A backslash is an ordinary file-name character here; it must reach the file system
      // unchanged rather than become a folder separator.
      case '\\': uri += "%5C"; break;
      default: uri += c; break;
    }
  }
  return uri;
}

}  // namespace qiv
