// The backups area: the backup settings page, the restore dialog, what a finished restore shows, and their services.
export { formatBackupSize } from './backup_size';
export { BackupPage } from './BackupPage';
export { loadExternalCopyState, recordExternalCopy, type ExternalCopyState } from './external_copy';
export { RestoreBackupDialog, type RestoreBackupDialogProps } from './RestoreBackupDialog';
export { RestoredDialog, type RestoredDialogProps } from './RestoredDialog';
export { useRestoreApproval } from './restore_approval';
export { restartPage } from './restart_page';
