// The main PC's TLS identity on disk: lan-hub.json in the data directory, the certificate and
// key sealed to this machine. Loaded, or made once, at the start of the hub, whose caller holds
// the database mutex, so two starts never make two identities.
//
// Only a missing file makes a new identity. A file that exists but cannot be used (unreadable,
// damaged, sealed on another PC) is never replaced: the error goes back to the hub start, since
// a new certificate would make every paired counter refuse this PC until it is paired again.
#pragma once

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/pc_name.h"
#include "libs/platform/result.h"

namespace qiv {

// The saved identity, or a new one made for the PC's name, sealed and written in its place.
// Errors: IO_ERROR "lan-hub.json: …" (unreadable, or not a sealed envelope), VAULT_ERROR (the
// seal), IO_ERROR "the saved certificate is damaged", IO_ERROR "could not make the
// certificate: …", IO_ERROR with the system's text when the new file cannot be written (the
// old state is kept). A new identity is logged with its short fingerprint.
Result<HubCertificate, AppError> load_hub_identity(DbState& state, const PcNameSource& names = {});

}  // namespace qiv
