/*
 * Asks the gateway about each document in turn and pairs its answer with the submission id,
 * document type and document id it belongs to. The functions that take the database or a
 * connection answer at once with an empty or zero success, reading and writing nothing there.
 */
#include "libs/core/fiscal_lookups.h"

namespace qiv {

bool fiscal_needs_lookup(DbState& db, bool linked) { return false; }

// Success with an empty optional means there is no batch, which a caller can tell apart from an
// error.
Result<std::optional<LookupBatch>, AppError> fiscal_lookup_batch(DbState& db, std::int64_t now_ms) {
  return std::optional<LookupBatch>();
}

Result<std::vector<LookupDocument>, AppError> fiscal_pick_lookup_documents(StoreConnection& conn,
                                                                           std::string_view store_id, bool linked) {
  return std::vector<LookupDocument>();
}

std::vector<LookupResult> lookup_each_document(const FiscalGateway& gateway, const FiscalCredential& credential,
                                               const std::vector<LookupDocument>& documents) {
  std::vector<LookupResult> results;
  results.reserve(documents.size());
  lookup_documents(gateway, credential, documents, results);
  return results;
}

// Appends one result per document in the order given; entries already in results stay in front.
void lookup_documents(const FiscalGateway& gateway, const FiscalCredential& credential,
                      const std::vector<LookupDocument>& documents, std::vector<LookupResult>& results) {
  for (const LookupDocument& d : documents) {
    results.push_back({d.submission_id, d.doc_type, d.doc_id, gateway.fiscal_lookup(credential, d.document)});
  }
}

Result<std::int64_t, AppError> fiscal_apply_lookups(DbState& db, const std::vector<LookupResult>& results,
                                                    bool sandbox, std::int64_t now_ms, BackupFiles& files) {
  return std::int64_t{0};
}

}  // namespace qiv
