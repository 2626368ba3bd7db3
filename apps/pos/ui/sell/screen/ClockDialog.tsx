// After a sale was refused because this computer's clock is behind the app's last use: both
// times side by side, and the owner's confirmation that the clock is right.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { errorMessage } from '../../data';
import { readLastSeen, confirmClock } from '../../kit/clock/last_seen';
import { formatDateTime } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';

export function ClockDialog({ onOpenChange }: { onOpenChange(open: boolean): void }) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const [now] = useState(() => requireDomainContext().clock.now());
  const [lastSeen, setLastSeen] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    readLastSeen(requireDomainContext()).then(setLastSeen, () => setLastSeen(null));
  }, []);

  const confirm = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const owner = await requestApproval({ action: 'system.clock_confirmed' });
      await confirmClock(requireDomainContext(), owner);
      toast.success(t('sell.clock.confirmed'));
      onOpenChange(false);
    } catch (error) {
      if (!isApprovalCancelled(error)) setFailure(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogPanel open onOpenChange={onOpenChange} title={t('sell.clock.title')} description={t('sell.clock.text')}>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
        <dt className="text-muted">{t('sell.clock.now')}</dt>
        <dd className="tabular-nums">{formatDateTime(now)}</dd>
        <dt className="text-muted">{t('sell.clock.lastSeen')}</dt>
        <dd className="tabular-nums">{lastSeen === null ? '-' : formatDateTime(lastSeen)}</dd>
      </dl>
      {failure !== null ? (
        <p role="alert" className="text-danger">
          {failure}
        </p>
      ) : null}
      <DialogActions>
        <Button loading={busy} onClick={() => void confirm()}>
          {t('sell.clock.confirm')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
