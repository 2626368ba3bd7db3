// This PC's machine identity: three 16-hex-digit components computed from facts the system
// keeps about the machine (its machine-id, the root file system's UUID and the hardware text).
// It binds maker-signed codes to one computer and tolerates one changed or missing fact.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qiv {

inline constexpr std::string_view kUnknownComponent = "0000000000000000";

struct MachineFacts {
  std::string machine_guid;
  std::string system_uuid;
  std::string hardware;
};

struct MachineId {
  std::array<std::string, 3> components{std::string(kUnknownComponent),
                                        std::string(kUnknownComponent),
                                        std::string(kUnknownComponent)};
};

// 16 lowercase hex digits of the labelled, lower-cased fact; all zeros for an empty fact.
std::string machine_component(std::string_view label, std::string_view value);
MachineId hash_machine_facts(const MachineFacts& facts);
// The "M1-…-…-…" text form, always 53 characters.
std::string machine_code(const MachineId& id);

// The three Linux facts, read from the given root (tests pass a fixture folder).
MachineFacts read_machine_facts(const std::string& root = "/");
MachineId machine_id();

}  // namespace qiv
