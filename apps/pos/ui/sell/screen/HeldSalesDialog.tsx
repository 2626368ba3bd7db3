// The held sales of the store, newest first: each with its label, when it was held and how many
// lines it has, to recall or discard. The list follows every data change.
import { useCallback, useEffect, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatDateTime } from '../../kit/format';
import { LoadFailed } from '../../kit/forms/PageStates';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogPanel } from '../../kit/ui/Dialog';
import { discardHeldCart, listHeldCarts, type HeldCart } from '../held-carts/held_carts';
import { storedLineCount } from './cart';

export interface HeldSalesDialogProps {
  user: SessionUser;
  onOpenChange(open: boolean): void;
  /** Recalls the held sale; a failure comes back so the list can say it and reload. */
  onRecall(held: HeldCart): Promise<boolean>;
  onChanged(): void;
}

export function HeldSalesDialog({ user, onOpenChange, onRecall, onChanged }: HeldSalesDialogProps) {
  const t = useLookup();
  const version = useDataVersion();
  const [held, setHeld] = useState<HeldCart[] | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [asked, setAsked] = useState(0);
  const reload = useCallback(() => setAsked((n) => n + 1), []);

  useEffect(() => {
    let current = true;
    listHeldCarts(requireDomainContext()).then(
      (rows) => {
        if (!current) return;
        setHeld(rows);
        setFailure(null);
      },
      (error: unknown) => current && setFailure(error),
    );
    return () => {
      current = false;
    };
  }, [version, asked]);

  const discard = async (row: HeldCart) => {
    setBusy(row.id);
    try {
      await discardHeldCart(requireDomainContext(), user, row.id);
      onChanged();
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setBusy(null);
      reload();
    }
  };

  const recall = async (row: HeldCart) => {
    setBusy(row.id);
    const recalled = await onRecall(row);
    setBusy(null);
    if (!recalled) reload();
  };

  return (
    <DialogPanel open onOpenChange={onOpenChange} title={t('sell.held.title')} className="max-w-[560px]">
      {failure !== null ? (
        <LoadFailed text={errorMessage(failure, t)} onRetry={reload} />
      ) : null}
      {held !== null && held.length === 0 ? <p className="text-muted">{t('sell.held.empty')}</p> : null}
      {held !== null && held.length > 0 ? (
        <ul className="flex flex-col divide-y divide-line">
          {held.map((row) => (
            <li key={row.id} data-testid="held-sale" className="flex items-center gap-3 py-2">
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="truncate font-medium">{row.label === '' ? t('sell.held.label') : row.label}</span>
                <span className="text-xs text-muted">
                  {formatDateTime(row.createdAt)} · {t('sell.held.items', { count: storedLineCount(row.payload) })}
                </span>
              </div>
              <Button variant="ghost" size="sm" disabled={busy !== null} onClick={() => void discard(row)}>
                {t('sell.held.discard')}
              </Button>
              <Button size="sm" loading={busy === row.id} disabled={busy !== null} onClick={() => void recall(row)}>
                {t('sell.held.recall')}
              </Button>
            </li>
          ))}
        </ul>
      ) : null}
    </DialogPanel>
  );
}
