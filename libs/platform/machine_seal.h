// Machine sealing: binds a secret to this computer, standing in for Windows DPAPI in machine
// scope. The binding is a random 32-byte machine key in a 0600 file outside the data
// directory, so a copy of the data directory, of a backup or of a sealed file is useless on
// another PC or without that file. Like DPAPI machine scope it does not hold against root or
// anyone who can read the key file. If the key file is lost, only the recovery code opens the
// store again.
//
// Blob: "QMS1" | 24-byte nonce | XChaCha20-Poly1305 ciphertext and tag, with "QMS1" and the
// entropy label as additional data. The cipher key is BLAKE2b-256 keyed with the machine key
// over "machine-seal/1" and the label; nothing read from the system enters it, so a
// regenerated machine-id never locks anything.
//
// Only a seal creates the key file, and only when it is missing (or empty, for a seal that is
// told nothing was sealed yet); an unseal never does. The key file is written under another
// name and renamed into place, so it is never found empty after a power cut. The sealer holds
// nothing but where the key file is, so any thread may use it. Failures are plain sentences
// that the key vault reports as "key protection failed: …".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

// The application's entropy label: the same for every secret and every version, so files
// sealed by one build stay readable by the next.
inline constexpr std::string_view kMachineSealLabel = "qiv-machine1";
inline constexpr std::size_t kMachineSealOverhead = 4 + 24 + 16;

// Environment lookup, injectable so tests never depend on the real environment.
using MachineKeyEnv = std::optional<std::string> (*)(const char* name);
std::optional<std::string> machine_key_process_env(const char* name);

// QIV_MACHINE_KEY_FILE when set; else $XDG_STATE_HOME (if absolute) or ~/.local/state, then
// com.kelvo.pharmacypos/machine.key. The error says why no place can be named (no HOME).
Result<std::filesystem::path, std::string> resolve_machine_key_file(
    MachineKeyEnv env = machine_key_process_env);

class MachineSealer {
 public:
  // The key file is resolved from the environment at each call.
  MachineSealer() = default;
  // A fixed key file (tests, tools).
  explicit MachineSealer(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // What a seal does with an empty key file, which an older build's first start cut by a
  // power cut could leave. By default it is "damaged", as a key file of any other wrong length,
  // and stays as it is: beside sealed data it says that data's key is lost. A caller that knows
  // no sealed data of this PC exists yet (the first keystore of a new store) passes MakeAgain,
  // and a new key takes its place; nothing can have been sealed with an empty key.
  enum class EmptyKeyFile { Refuse, MakeAgain };

  Result<std::vector<std::uint8_t>, std::string> protect(std::span<const std::uint8_t> plaintext,
                                                         EmptyKeyFile empty = EmptyKeyFile::Refuse) const;
  Result<SecretBytes, std::string> unprotect(std::span<const std::uint8_t> blob) const;

  Result<std::filesystem::path, std::string> key_file() const;

 private:
  std::optional<std::filesystem::path> key_file_;
};

}  // namespace qiv
