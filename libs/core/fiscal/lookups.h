// Needs-check lookups: asking the tax authority whether it holds the documents the shop cannot
// tell about ("needs_check" rows, and on a PC linked to the cloud the rejected ones too), then
// recording a found document as accepted and putting an unknown one back in the queue.
//
// The fiscal worker pass runs these in order: the existence check, the batch pick and the
// application under the database mutex, the lookups themselves without it. The pick claims
// nothing and ignores the send back-off and the pause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/fiscal/gateway.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"

namespace qiv {

// A picked row and the document built for it.
struct LookupDocument {
  std::string submission_id;
  std::string doc_type;  // "sale" or "sale_return"
  std::string doc_id;
  FiscalDocument document;
};

// What one lookup step asks about: the credential loaded for the pick (its token zeroes itself
// when dropped) and 1 to 20 documents in pick order.
struct LookupBatch {
  FiscalCredential credential;
  std::vector<LookupDocument> documents;
};

// The authority's answer for one picked document.
struct LookupResult {
  std::string submission_id;
  std::string doc_type;
  std::string doc_id;
  LookupOutcome outcome;
};

// Whether a row of the store may need a lookup: a live "needs_check" row, or when linked a
// "rejected" one too. False without an open database or when the query fails.
bool fiscal_needs_lookup(DbState& db, bool linked);

// The batch to look up: none without an open database, without a fiscal credential or when
// nothing can be picked. DATABASE_LOCKED without a store id; the pick's error otherwise.
// `now_ms` is the time the batch is picked; the pick itself does not depend on it.
Result<std::optional<LookupBatch>, AppError> fiscal_lookup_batch(DbState& db, std::int64_t now_ms);

// At most 20 documents: the oldest "needs_check" rows, then when linked the oldest "rejected"
// ones. Not linked, a row without a point-of-sale id is left out. A store that does not report
// gives none; a row whose document cannot be built is skipped and keeps its status; a database
// error ends the pick with no documents.
Result<std::vector<LookupDocument>, AppError> fiscal_pick_lookup_documents(StoreConnection& conn,
                                                                           std::string_view store_id, bool linked);

// One gateway lookup per document, in order, one after another; one result each. Called
// without the database mutex.
std::vector<LookupResult> lookup_each_document(const FiscalGateway& gateway, const FiscalCredential& credential,
                                               const std::vector<LookupDocument>& documents);
// The loop behind it: appends each document's result to `results`.
void lookup_documents(const FiscalGateway& gateway, const FiscalCredential& credential,
                      const std::vector<LookupDocument>& documents, std::vector<LookupResult>& results);

// Records the results in order and answers how many were applied. Found: journalled, then
// recorded as accepted (`test_mode` = `sandbox`); NotFound: a row still "needs_check" goes back
// to "queued", live, its mirror too; Failed: nothing, not counted. The first failure stops the
// application with its error, the results before it staying recorded.
Result<std::int64_t, AppError> fiscal_apply_lookups(DbState& db, const std::vector<LookupResult>& results,
                                                    bool sandbox, std::int64_t now_ms,
                                                    BackupFiles& files = system_backup_files());

}  // namespace qiv
