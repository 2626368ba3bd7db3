/*
 * Derives an identity for this PC from three facts and compares it with the identity carried in a
 * code. read_machine_facts gathers the facts from system files, and hash_machine_facts turns each
 * into its own component, so one changed fact leaves the other two components intact. machine_code
 * and parse_machine_code convert between that identity and its text form. machine_matches then
 * accepts two equal components out of three. A fact that cannot be read stays empty and becomes
 * kUnknownComponent, which never counts as a match.
 */
#include "libs/core/machine_id.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "libs/core/private_file.h"
#include "libs/platform/hex_text.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

// Fixed for every build: changing it would change every PC's machine code.
constexpr std::string_view kDomainPrefix = "qivmid";
// The position is the component's index in MachineId and the label is part of the hashed text, so
// both the order and the spelling must stay as they are.
constexpr std::string_view kLabels[3] = {"machine_guid", "system_uuid", "hardware"};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A fact file's content; the empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  return text.ok() ? std::move(text).value() : std::string();
}

// A one-value file of sysfs: its content without the line feed that ends it.
std::string read_sysfs_value(const std::filesystem::path& path) {
  std::string v = read_file(path);
  if (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// The first "model name" of /proc/cpuinfo (the first processor), as the kernel writes it
// after "model name\t: ".
std::string read_cpu_model(const std::filesystem::path& cpuinfo) {
  std::istringstream in(read_file(cpuinfo));
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "model name") continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
  return {};
}

// mountinfo writes space, tab, line feed and backslash in paths as \ooo.
std::string unescape_mountinfo(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash counts as an escape only when three octal digits follow; otherwise it is copied.
    // "\040" gives 0*64 + 4*8 + 0 = 32, a space.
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
  std::istringstream in(read_file(mountinfo));
  std::optional<RootMount> found;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // id parent major:minor root mount-point options [optional…] - fstype source super-options
    auto dash = std::find(f.begin(), f.end(), "-");
    // The number of optional fields varies, so the source is found from the "-" and not by a fixed
    // index. With no optional fields the "-" is at index 6, and the type and the source must
    // follow it.
    if (f.size() < 7 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6) continue;
    // Unescaping comes after the split on white space; done earlier, a space inside a path would
    // break one field into two.
    if (unescape_mountinfo(f[4]) != "/") continue;
    RootMount m;
    if (std::sscanf(f[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.source = unescape_mountinfo(*(dash + 2));
    found = m;
  }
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
  // Directory order is not fixed, so sorting makes the same link win on every run when several
  // match.
  std::sort(links.begin(), links.end());
  std::filesystem::path source;
  if (!mount->source.empty() && mount->source.front() == '/') {
    // The leading "/" has to go, because joining an absolute path would discard root. A source
    // that is not a path leaves this empty, and only the device number can match.
    source = (root / std::filesystem::path(mount->source).relative_path()).lexically_normal();
  }
  for (const auto& link : links) {
    std::filesystem::path target = std::filesystem::read_symlink(link, ec);
    if (!ec) {
      // Link targets are relative to the folder that holds them: "../../sda2" seen from
      // dev/disk/by-uuid normalizes to dev/sda2 under root, the same form as source.
      if (target.is_relative()) target = by_uuid / target;
      if (!source.empty() && target.lexically_normal() == source) return link.filename().string();
    }
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == makedev(mount->major, mount->minor)) {
      return link.filename().string();
    }
  }
  return {};
}

}  // namespace

// The value is trimmed and lower-cased first, so a trailing line feed or a change of case does not
// alter the component. The label in the hashed text gives equal values of different facts
// different hashes. Only the first 8 bytes of the SHA-256 digest are kept, which makes the 16 hex
// digits that parse_machine_code requires.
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
  // Codes typed in capitals are accepted; the components end up in lower case because
  // machine_matches compares them character by character.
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
    // Empty pieces are kept, so a doubled or trailing "-" yields a fourth piece and the code is
    // refused.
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

// Two equal components are enough, so one fact may change: a, b, c against a, x, c counts 2 and
// passes, while a, x, y counts 1 and fails. Two unknown components are equal as text but prove
// nothing about the PC, so they are left out of the count.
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
  // The stripped view only decides whether there is anything to hash: three empty parts join to
  // "||" and give the empty text. Otherwise the joined text is returned with its separators, so a
  // processor "A" without board data stays "A||" and each part keeps its place.
  if (trim_white_space(inner).empty()) return {};
  return joined;
}

MachineFacts read_machine_facts(const std::filesystem::path& root) {
  MachineFacts f;
  f.hardware = hardware_text(read_cpu_model(root / "proc/cpuinfo"),
                             read_sysfs_value(root / "sys/class/dmi/id/board_vendor"),
                             read_sysfs_value(root / "sys/class/dmi/id/board_name"));
  // The line feed that ends the file may stay here, since machine_component trims the value before
  // hashing.
  f.machine_guid = read_file(root / "etc/machine-id");
  f.system_uuid = read_root_fs_uuid(root);
  return f;
}

MachineId machine_id() { return hash_machine_facts(read_machine_facts()); }

}  // namespace qiv
