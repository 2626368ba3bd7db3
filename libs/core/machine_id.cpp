#include "libs/core/machine_id.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "libs/core/data_dir.h"

namespace qiv {
namespace {

constexpr std::string_view kDomainPrefix = "qivmid";

std::string trim(std::string_view s) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string machine_component(std::string_view label, std::string_view value) {
  std::string v = trim(value);
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  if (v.empty()) return std::string(kUnknownComponent);
  std::string text = std::string(kDomainPrefix) + "|" + std::string(label) + "|" + v;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  return hex_lower(digest, 8);
}

MachineId hash_machine_facts(const MachineFacts& f) {
  MachineId id;
  id.components[0] = machine_component("machine_guid", f.machine_guid);
  id.components[1] = machine_component("system_uuid", f.system_uuid);
  id.components[2] = machine_component("hardware", f.hardware);
  return id;
}

std::string machine_code(const MachineId& id) {
  return "M1-" + id.components[0] + "-" + id.components[1] + "-" + id.components[2];
}

MachineFacts read_machine_facts(const std::string& root) {
  MachineFacts f;
  f.machine_guid = trim(read_text(root + "etc/machine-id"));
  return f;
}

MachineId machine_id() { return hash_machine_facts(read_machine_facts()); }

}  // namespace qiv
