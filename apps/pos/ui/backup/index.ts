// The backups area: the backup settings page, the restore dialog and their services.
export { formatBackupSize } from './backup_size';
export { BackupPage } from './BackupPage';
export { loadExternalCopyState, recordExternalCopy, type ExternalCopyState } from './external_copy';
export { RestoreBackupDialog, type RestoreBackupDialogProps } from './RestoreBackupDialog';
export { restartPage } from './restart_page';
