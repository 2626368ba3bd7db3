// A backup file's size as the backup list shows it.
const MB = 1_048_576;

export function formatBackupSize(bytes: number): string {
  if (bytes >= MB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}
