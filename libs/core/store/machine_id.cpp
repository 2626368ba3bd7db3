#include "libs/core/store/machine_id.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>
#include <vector>

#include "libs/platform/hex_text.h"
#include "libs/platform/unicode_text.h"
#include "libs/platform/unique_fd.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

// Fixed for every build: changing it would change every PC's machine code.
constexpr std::string_view kDomainPrefix = "qivmid";
constexpr std::string_view kLabels[3] = {"machine_guid", "system_uuid", "hardware"};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Fact files are small; anything larger is not what we expect there and is not read, so a
// strange mount can neither stall nor bloat the start-up.
constexpr std::size_t kFactFileLimit = 64 * 1024;

// A regular file opened for reading, taken a chunk at a time. Opened without blocking, so a
// FIFO or a device at a fact's path is refused rather than waited on.
class FactFile {
 public:
  explicit FactFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat st {};
    usable_ = fd_.get() >= 0 && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool usable() const { return usable_; }

  // Appends the next chunk to `out`; false at the end of the file or on a read error (which
  // makes the file unusable).
  bool read_chunk(std::string& out) {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) usable_ = false;
      if (n <= 0) return false;
      out.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

 private:
  UniqueFd fd_;
  bool usable_ = false;
};

// The stored form of a fact: without the NULs and line feeds that end it (sysfs and /proc end
// a value with a line feed, the registry's strings end in NULs), ill-formed UTF-8 read as
// U+FFFD.
std::string fact_text(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\0' || bytes.back() == '\n')) bytes.remove_suffix(1);
  return utf8_lossy(bytes);
}

// A one-value fact file (machine-id, the DMI files); the empty text when it is missing, not a
// regular file, unreadable or larger than kFactFileLimit.
std::string read_fact_file(const std::filesystem::path& path) {
  FactFile file(path);
  std::string bytes;
  while (file.usable() && bytes.size() <= kFactFileLimit && file.read_chunk(bytes)) {
  }
  if (!file.usable() || bytes.size() > kFactFileLimit) return {};
  return fact_text(bytes);
}

// Calls `line` for each line of a regular file, without its line feed, until it answers
// false. With a limit, only lines that end within the first `limit` bytes are read. False
// when the file could not be read to the point where reading stopped.
template <class Line>
bool for_each_line(const std::filesystem::path& path, std::optional<std::size_t> limit, Line&& line) {
  FactFile file(path);
  std::string buffer;
  std::size_t consumed = 0;  // bytes of the file before buffer's first byte
  bool at_end = false;
  while (file.usable()) {
    std::size_t start = 0;
    for (std::size_t lf; (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
      if (limit && consumed + lf + 1 > *limit) return true;
      if (!line(std::string_view(buffer).substr(start, lf - start))) return true;
    }
    consumed += start;
    buffer.erase(0, start);
    if (at_end) {
      if (!buffer.empty() && (!limit || consumed + buffer.size() <= *limit)) line(std::string_view(buffer));
      return true;
    }
    if (limit && consumed + buffer.size() > *limit) return true;
    at_end = !file.read_chunk(buffer);
  }
  return false;
}

// The first "model name" of /proc/cpuinfo (the first processor), as the kernel writes it
// after "model name\t: ". Only the lines before it are read, within kFactFileLimit.
std::string read_cpu_model(const std::filesystem::path& cpuinfo) {
  std::string model;
  bool read = for_each_line(cpuinfo, kFactFileLimit, [&model](std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key != "model name") return true;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    model = fact_text(value);
    return false;
  });
  return read ? model : std::string();
}

// mountinfo writes space, tab, line feed and backslash in paths as \ooo.
std::string unescape_mountinfo(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::all_of(s.begin() + i + 1, s.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct RootMount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string source;  // e.g. /dev/nvme0n1p2, or /dev/root
};

// The mount on "/" that is in effect: the last one listed for that mount point.
std::optional<RootMount> find_root_mount(const std::filesystem::path& mountinfo) {
  std::optional<RootMount> found;
  // Read line by line without the fact files' limit: the table grows with every mount, and a
  // host with many of them must not lose its root file system's UUID.
  bool read = for_each_line(mountinfo, std::nullopt, [&found](std::string_view line) {
    std::istringstream fields{std::string(line)};
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // id parent major:minor root mount-point options [optional…] - fstype source super-options
    auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 7 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6) return true;
    if (unescape_mountinfo(f[4]) != "/") return true;
    RootMount m;
    if (std::sscanf(f[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) return true;
    m.source = unescape_mountinfo(*(dash + 2));
    found = m;
    return true;
  });
  if (!read) return std::nullopt;
  return found;
}

// The name of the /dev/disk/by-uuid link that names the root file system's device: the link
// that points at the mount's source, or whose block device has the mount's device number
// (a source such as /dev/root or a /dev/mapper alias only matches the second way).
std::string read_root_fs_uuid(const std::filesystem::path& root) {
  std::optional<RootMount> mount = find_root_mount(root / "proc/self/mountinfo");
  if (!mount) return {};
  std::filesystem::path by_uuid = root / "dev/disk/by-uuid";
  std::error_code ec;
  std::vector<std::filesystem::path> links;
  for (std::filesystem::directory_iterator it(by_uuid, ec), end; !ec && it != end; it.increment(ec)) {
    links.push_back(it->path());
  }
  std::sort(links.begin(), links.end());
  std::filesystem::path source;
  if (!mount->source.empty() && mount->source.front() == '/') {
    source = (root / std::filesystem::path(mount->source).relative_path()).lexically_normal();
  }
  for (const auto& link : links) {
    std::filesystem::path target = std::filesystem::read_symlink(link, ec);
    if (!ec) {
      if (target.is_relative()) target = by_uuid / target;
      if (!source.empty() && target.lexically_normal() == source) return fact_text(link.filename().native());
    }
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == makedev(mount->major, mount->minor)) {
      return fact_text(link.filename().native());
    }
  }
  return {};
}

}  // namespace

std::string machine_component(std::string_view label, std::string_view value) {
  std::string v = to_lower_full(trim_white_space(value));
  if (v.empty()) return std::string(kUnknownComponent);
  std::string text = std::string(kDomainPrefix) + "|" + std::string(label) + "|" + v;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  return hex_lower(digest, 8);
}

MachineId hash_machine_facts(const MachineFacts& f) {
  MachineId id;
  id.components[0] = machine_component(kLabels[0], f.machine_guid);
  id.components[1] = machine_component(kLabels[1], f.system_uuid);
  id.components[2] = machine_component(kLabels[2], f.hardware);
  return id;
}

std::string machine_code(const MachineId& id) {
  return "M1-" + id.components[0] + "-" + id.components[1] + "-" + id.components[2];
}

Result<MachineId, SignedCodeError> parse_machine_code(std::string_view text) {
  std::string s(trim_white_space(text));
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  std::size_t dash = s.find('-');
  if (dash == std::string::npos || s.substr(0, dash) != "m1") {
    return err(SignedCodeError::machine_id_malformed());
  }
  std::vector<std::string> pieces;
  std::size_t start = dash + 1;
  for (;;) {
    std::size_t next = s.find('-', start);
    pieces.push_back(s.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  if (pieces.size() != 3) return err(SignedCodeError::machine_id_malformed());
  MachineId id;
  for (std::size_t i = 0; i < 3; ++i) {
    if (pieces[i].size() != 16 || !std::all_of(pieces[i].begin(), pieces[i].end(), is_lower_hex)) {
      return err(SignedCodeError::machine_id_malformed());
    }
    id.components[i] = pieces[i];
  }
  return id;
}

Result<void, SignedCodeError> machine_matches(const MachineId& code_id, const MachineId& this_pc) {
  int counting = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (code_id.components[i] == this_pc.components[i] && code_id.components[i] != kUnknownComponent) {
      ++counting;
    }
  }
  if (counting < 2) return err(SignedCodeError::machine_mismatch());
  return {};
}

std::string hardware_text(std::string_view cpu_model, std::string_view board_vendor,
                          std::string_view board_name) {
  std::string joined = std::string(cpu_model) + "|" + std::string(board_vendor) + "|" + std::string(board_name);
  std::string_view inner = joined;
  while (!inner.empty() && inner.front() == '|') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == '|') inner.remove_suffix(1);
  if (trim_white_space(inner).empty()) return {};
  return joined;
}

MachineFacts read_machine_facts(const std::filesystem::path& root) {
  MachineFacts f;
  f.hardware = hardware_text(read_cpu_model(root / "proc/cpuinfo"),
                             read_fact_file(root / "sys/class/dmi/id/board_vendor"),
                             read_fact_file(root / "sys/class/dmi/id/board_name"));
  f.machine_guid = read_fact_file(root / "etc/machine-id");
  f.system_uuid = read_root_fs_uuid(root);
  return f;
}

MachineId machine_id() { return hash_machine_facts(read_machine_facts()); }

}  // namespace qiv
