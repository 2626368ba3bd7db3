// PairingSlot: the one pairing code the main PC's hub has open, kept in the hub handler under
// its own mutex (never held together with the database mutex). At most one code is open;
// issuing a new one replaces it.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

struct PairingSlot {
  std::string code;                 // six decimal digits, as the owner reads it out
  std::int64_t expires_at = 0;      // epoch ms, hub clock
  std::uint8_t wrong_attempts = 0;  // wrong codes typed against this one
};

}  // namespace qiv
