/*
 * Builds the error answers that the server makes itself and maps an error code to its HTTP status.
 * The status depends on the code alone, so IO_ERROR from lan_could_not_finish, which has no entry
 * in the table, is answered with 422.
 */
#include <array>
#include <string>
#include <utility>

#include "libs/lan/wire.h"

namespace qiv {

LanError lan_not_paired() {
  return lan_error("LAN_NOT_PAIRED", "This counter is not paired with the main PC");
}

LanError lan_too_many_attempts() {
  return lan_error("LAN_TOO_MANY_ATTEMPTS", "Too many pairing attempts. Wait a minute and try again.");
}

LanError lan_bad_request(std::string_view description) {
  return lan_error("LAN_BAD_REQUEST", "bad request: " + std::string(description));
}

LanError lan_could_not_finish(std::string_view description) {
  return lan_error("IO_ERROR", "the main PC could not finish the request: " + std::string(description));
}

int lan_error_status(std::string_view code) {
  // The size is written out, so a new entry needs a higher count. One set too high would add a
  // blank code with status 0.
  static constexpr std::array<std::pair<std::string_view, int>, 10> kStatuses{{
      {"LAN_BAD_REQUEST", 400},
      {"LAN_NOT_PAIRED", 401},
      {"LAN_REVOKED", 401},
      {"MAIN_PC_ONLY", 403},
      {"LAN_BAD_CODE", 403},
      {"LAN_STATEMENT_REFUSED", 403},
      {"LAN_NAME_TAKEN", 409},
      {"LAN_VERSION_MISMATCH", 409},
      {"LAN_TOO_MANY_ATTEMPTS", 429},
      {"LAN_NOT_READY", 503},
  }};
  for (const auto& [known, status] : kStatuses) {
    if (code == known) return status;
  }
  // Every other code: a failure the hub's operation reported (IO_ERROR, a guard's refusal, …).
  return 422;
}

}  // namespace qiv
