/*
 * Fills JSON values from the backup records. A backup entry has one field list, a template that
 * both entry writers call with the JSON type they need, and the list writer builds on the
 * object-value one.
 */
#include "libs/core/records/backup.h"

namespace qiv {

namespace {

// The order of the assignments counts only when J is ordered_json: name, path, kind, createdAt,
// size. With nlohmann::json the same lines come out as createdAt, kind, name, path, size.
template <class J>
J backup_entry_as(const BackupEntry& e) {
  J j = J::object();
  j["name"] = e.name;
  j["path"] = e.path.string();
  j["kind"] = backup_kind_word(e.kind);
  j["createdAt"] = e.created_at;
  j["size"] = e.size;
  return j;
}

}  // namespace

const char* backup_kind_word(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "daily";
    case BackupKind::Monthly: return "monthly";
    case BackupKind::Manual: return "manual";
    case BackupKind::Close: return "close";
    case BackupKind::PreUpdate: return "pre_update";
    case BackupKind::PreRestore: return "pre_restore";
  }
  // Reached only by a value outside the enum; without a default case, compilers can warn when a
  // new kind has no word.
  return "";
}

nlohmann::json backup_kind_to_value(BackupKind kind) { return backup_kind_word(kind); }

std::string backup_kind_text(BackupKind kind) { return record_text(backup_kind_to_value(kind)); }

nlohmann::json backup_entry_to_value(const BackupEntry& entry) {
  return backup_entry_as<nlohmann::json>(entry);
}

nlohmann::json backup_entries_to_value(std::vector<BackupEntry> entries) {
  // Starting from array() makes an empty list come out as [], where a default-made value would be
  // null.
  nlohmann::json j = nlohmann::json::array();
  for (const BackupEntry& e : entries) j.push_back(backup_entry_to_value(e));
  return j;
}

nlohmann::ordered_json backup_entry_json(const BackupEntry& entry) {
  return backup_entry_as<nlohmann::ordered_json>(entry);
}

nlohmann::ordered_json restore_result_json(const RestoreResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["backupCreatedAt"] = r.backup_created_at;
  j["safetyBackup"] = or_null(r.safety_backup);
  j["auditWritten"] = r.audit_written;
  return j;
}

nlohmann::ordered_json reset_grant_json(const ResetGrant& g) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["nonce"] = g.nonce;
  j["expiresAt"] = g.expires_at;
  return j;
}

nlohmann::ordered_json escrow_status_json(const EscrowStatus& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["configured"] = s.configured;
  j["enrolled"] = s.enrolled;
  return j;
}

}  // namespace qiv
