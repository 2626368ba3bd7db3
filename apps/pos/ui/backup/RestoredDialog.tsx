// What a finished restore shows: a dialog that cannot be dismissed, a warning when the restore
// could not be recorded in the activity log, and "Restart the app", since the data under the
// page has changed and the page must start again from "/".
import type { ReactNode } from 'react';

import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { DialogActions, DialogPanel } from '../kit/ui/Dialog';
import { restartPage } from './restart_page';

export interface RestoredDialogProps {
  title: ReactNode;
  description: ReactNode;
  auditWritten: boolean;
  className?: string;
}

export function RestoredDialog({ title, description, auditWritten, className }: RestoredDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel open onOpenChange={() => {}} title={title} className={className}>
      <p>{description}</p>
      {auditWritten ? null : (
        <p role="alert" className="text-warn-ink">
          {t('backup.auditMissing')}
        </p>
      )}
      <DialogActions>
        <Button onClick={restartPage}>{t('backup.restart')}</Button>
      </DialogActions>
    </DialogPanel>
  );
}
