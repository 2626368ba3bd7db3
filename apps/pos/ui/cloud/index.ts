// The cloud area's public entry: the status words, the sidebar pill, Settings > Cloud, the turn-on block and the restore from the cloud.
export { cloudStatusLabel, formatSyncInterval, formatTimeAgo, manualBackupLine, type ManualBackupLine } from './cloud_text';
export { CloudIntro, type CloudIntroProps } from './CloudIntro';
export { CloudPage } from './CloudPage';
export { CloudRestoreDialog, type CloudRestoreDialogProps } from './CloudRestoreDialog';
export { CloudStatusPill } from './CloudStatusPill';
