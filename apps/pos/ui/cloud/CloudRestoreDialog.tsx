// Restore from the cloud: the store's copy in the cloud replaces this PC's data, after an
// owner's approval where an owner exists. While it runs the dialog stays; a finished restore
// shows a result that only "Restart the app" closes, since the data under the page changed.
import { useState } from 'react';

import { errorMessage, nativeCommands } from '../data';
import { isApprovalCancelled } from '../auth';
import { RestoredDialog, useRestoreApproval } from '../backup';
import { useAppStore } from '../kit/store/app_store';
import type { RestoreReport } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { DialogActions, DialogPanel } from '../kit/ui/Dialog';

export interface CloudRestoreDialogProps {
  onOpenChange(open: boolean): void;
  /** False where no owner exists yet (the wizard's first step). */
  requireOwnerApproval?: boolean;
}

const WIDTH = 'w-[92vw] max-w-[520px]';

export function CloudRestoreDialog({ onOpenChange, requireOwnerApproval = true }: CloudRestoreDialogProps) {
  const t = useLookup();
  const approve = useRestoreApproval(requireOwnerApproval);
  const userId = useAppStore((s) => s.session?.id ?? null);
  const [restoring, setRestoring] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<RestoreReport | null>(null);

  const restore = async () => {
    setError(null);
    setRestoring(true);
    try {
      const approvedBy = await approve({ source: 'cloud' });
      setReport(await nativeCommands.cloudRestore(approvedBy, userId));
    } catch (e) {
      if (!isApprovalCancelled(e)) setError(errorMessage(e, t));
    } finally {
      setRestoring(false);
    }
  };

  if (report !== null) {
    return (
      <RestoredDialog
        title={t('cloud.restoredTitle')}
        description={t('cloud.restoredDescription', { count: report.rows })}
        auditWritten={report.auditWritten}
        className={WIDTH}
      />
    );
  }

  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!restoring) onOpenChange(open);
      }}
      title={t('cloud.restoreTitle')}
      description={t('cloud.restoreDescription')}
      className={WIDTH}
    >
      <p className="text-[12px] text-warn-ink">{t('cloud.restoreWarning')}</p>
      {restoring ? (
        <p role="status" className="text-muted">
          {t('cloud.restoring')}
        </p>
      ) : null}
      {error === null ? null : (
        <p role="alert" className="text-danger">
          {error}
        </p>
      )}
      <DialogActions>
        <Button variant="secondary" onClick={() => onOpenChange(false)} disabled={restoring}>
          {t('common.cancel')}
        </Button>
        <Button variant="danger" onClick={() => void restore()} loading={restoring}>
          {t('cloud.restoreNow')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
