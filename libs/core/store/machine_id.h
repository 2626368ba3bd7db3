// This PC's machine identity: three 16-hex-digit components computed from facts the system
// keeps about the machine (its machine-id, the root file system's UUID and the hardware text).
// It binds maker-signed codes to one computer and tolerates one changed or missing fact.
// Computed once by setup and kept in DbState; every reader uses that copy.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "libs/core/common/signed_code_error.h"
#include "libs/platform/result.h"

namespace qiv {

// An unknown fact; it never counts as a match.
inline constexpr std::string_view kUnknownComponent = "0000000000000000";

struct MachineFacts {
  std::string machine_guid;  // /etc/machine-id
  std::string system_uuid;   // the root file system's UUID
  std::string hardware;      // "CPU model|board vendor|board name", or empty
};

struct MachineId {
  // machine_guid, system_uuid, hardware, in that order.
  std::array<std::string, 3> components{std::string(kUnknownComponent),
                                        std::string(kUnknownComponent),
                                        std::string(kUnknownComponent)};
};

// 16 lowercase hex digits of the labelled fact, after trimming white space and full Unicode
// lower-casing; all zeros for an empty fact.
std::string machine_component(std::string_view label, std::string_view value);
MachineId hash_machine_facts(const MachineFacts& facts);

// The "M1-…-…-…" text form, always 53 characters.
std::string machine_code(const MachineId& id);
// Accepts surrounding white space and upper-case letters; anything else off the form gives
// MachineIdMalformed.
Result<MachineId, SignedCodeError> parse_machine_code(std::string_view text);
// Two or three equal components that are not all zeros match; otherwise MachineMismatch.
Result<void, SignedCodeError> machine_matches(const MachineId& code_id, const MachineId& this_pc);

// The processor, board maker and board product joined with "|"; empty when nothing but "|"
// and white space remains.
std::string hardware_text(std::string_view cpu_model, std::string_view board_vendor,
                          std::string_view board_name);

// JSON: a MachineId is its machine code as a string. Reading a text that is not a machine code
// throws, so the whole document is unreadable (its reader reports it as malformed).
template <class BasicJson>
void to_json(BasicJson& j, const MachineId& id) {
  j = machine_code(id);
}
template <class BasicJson>
void from_json(const BasicJson& j, MachineId& id) {
  auto parsed = parse_machine_code(j.template get<std::string>());
  if (!parsed.ok()) throw BasicJson::other_error::create(502, parsed.error().message(), &j);
  id = std::move(parsed).value();
}

// The three facts, read under `root` (the real machine passes "/", tests a fixture folder).
// Each fact file is read only when it is a regular file of at most 64 KiB (/proc/cpuinfo only
// up to its first "model name" line; /proc/self/mountinfo line by line, whatever its size),
// without the NULs and line feeds that end it, ill-formed UTF-8 read as U+FFFD. A fact that
// cannot be read is the empty text.
MachineFacts read_machine_facts(const std::filesystem::path& root = "/");
MachineId machine_id();

}  // namespace qiv
