// The credential every relay call is made with, and the two files beside it: fiscal-token.json
// (the shop's own token, sealed to this PC, used while the PC is not linked to the cloud) and
// fiscal-status.json (the shop's fiscal connection as the relay last reported it).
//
// The token is a SecretString: moved and zeroed, never copied, logged, returned or put in an
// error text. Every operation runs with the database mutex held by its caller; none locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/core/common/app_error.h"
#include "libs/core/records/fiscal.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

// The token text (the PC's cloud login as JSON when linked, else the shop's own token) and
// whether the shop's reporting is expected in the authority's sandbox. Held in memory only.
struct FiscalCredential {
  SecretString token;
  bool sandbox = false;
};

// The credential in use, or none; never an error and never a log line. Linked: the cloud login
// as its four-key JSON, sandbox from fiscal-status.json (false without a readable one), and
// fiscal-token.json not read. Otherwise fiscal-token.json: a missing, damaged or foreign file,
// a bad inner record or an empty token all mean none.
std::optional<FiscalCredential> load_fiscal_credential(DbState& db);

// Seals {token, sandbox} into fiscal-token.json (via fiscal-token.json.tmp), the token exactly
// as passed. VAULT_ERROR when the seal fails, IO_ERROR when the write or rename does; the old
// file stays either way. On success the pause and the back-off are cleared, and the relay's
// status is to be read again before a linked PC sends. The plain text is zeroed on every path.
Result<void, AppError> save_fiscal_token(DbState& db, SecretString token, bool sandbox);

// Whether a status refresh has succeeded in this run since the last token was saved.
bool fiscal_status_current(const DbState& db);

// Whether a linked PC holds its documents back until the relay's status is read: its sandbox
// flag comes from that status alone. A PC that is not linked takes the flag from its own token.
bool fiscal_waits_for_status(const DbState& db);

// Sets the shop's token. A live token over a sandbox credential while test rows exist saves
// nothing and answers {true, rows}: the user must first choose what becomes of them. Otherwise
// saves it and writes the "fiscal.token_set" audit row (an audit failure is answered, the token
// staying saved) and answers {false, 0}. DATABASE_LOCKED without an open database.
Result<FiscalTokenSetResult, AppError> set_fiscal_token(DbState& db, SecretString token, bool sandbox,
                                                        const std::optional<std::string>& by);

// Whether a credential is there, its sandbox flag (false without one), the pause reason, whether
// sending waits for the relay's status and how many queued documents cannot be reported.
FiscalTokenState fiscal_token_state(DbState& db);

// fiscal-status.json as the record reader takes it; none when missing or unreadable.
std::optional<FiscalCloudStatus> read_fiscal_status(DbState& db);

// Every member at its default: what the shop sees before the relay has said anything.
FiscalCloudStatus default_fiscal_status();

// The fiscal_connection answer: fiscal-status.json's record, or the default one when the file
// is missing or unreadable, as its JSON object. Needs neither an open database nor a store id
// and never fails. The main PC's own command and its hub's call route both answer with it, so
// a counter reads the same bytes; the record holds no token or credential.
nlohmann::ordered_json fiscal_connection_value(DbState& db);

// Writes fiscal-status.json (via fiscal-status.json.tmp). When the stage turns "live" and a
// database is open, the test rows are first resolved as "skip"; any error there is answered
// and the file is not written. DATABASE_LOCKED without a store id; IO_ERROR when the write fails.
Result<void, AppError> save_fiscal_status(DbState& db, const FiscalCloudStatus& status, std::int64_t now_ms);

}  // namespace qiv
