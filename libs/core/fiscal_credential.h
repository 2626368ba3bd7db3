// The credential every relay call is made with: the token text (the PC's cloud login as JSON)
// and whether the shop's reporting is expected in the authority's sandbox. Held in memory only;
// the token is a SecretString, so it is moved and zeroed, never copied.
#pragma once

#include "libs/platform/secret_bytes.h"

namespace qiv {

struct FiscalCredential {
  SecretString token;
  bool sandbox = false;
};

}  // namespace qiv
