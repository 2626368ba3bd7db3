// The JSON records of backups and key recovery: the kind of a backup, one backup file (an
// object value in list_backups and create_backup, direct form in backup_before_update), the
// result of a restore, the grant of a reset code and the key-recovery status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/records/backup_listing.h"  // BackupKind, BackupEntry
#include "libs/core/records/json.h"

namespace qiv {

struct RestoreResult {
  std::int64_t backup_created_at = 0;  // epoch ms
  std::optional<std::string> safety_backup;
  bool audit_written = false;
};

struct ResetGrant {
  std::string nonce;
  std::int64_t expires_at = 0;  // epoch ms
};

struct EscrowStatus {
  bool configured = false;
  bool enrolled = false;
};

const char* backup_kind_word(BackupKind kind);
nlohmann::json backup_kind_to_value(BackupKind kind);
// The kind as JSON text, quotes included.
std::string backup_kind_text(BackupKind kind);

// One entry, keys ascending.
nlohmann::json backup_entry_to_value(const BackupEntry& entry);
// A list of entries in the order the list was made.
nlohmann::json backup_entries_to_value(std::vector<BackupEntry> entries);
// backup_before_update's answer: keys in declared order.
nlohmann::ordered_json backup_entry_json(const BackupEntry& entry);

nlohmann::ordered_json restore_result_json(const RestoreResult& result);
nlohmann::ordered_json reset_grant_json(const ResetGrant& grant);
nlohmann::ordered_json escrow_status_json(const EscrowStatus& status);

}  // namespace qiv
