// "/app/live": the day's bills as the counters make them, for the owner and the cashiers the
// owner listed; anyone else gets the way back to selling. The router loads this file on first
// use and hands it the frame's lock, which the header's "Lock" uses.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';

import type { DomainContext } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { storeNameOf } from '../../kit/store/store_name';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { canViewLiveSales } from '../../users';
import { LiveSalesHeader } from './LiveSalesHeader';
import { LiveSalesList } from './LiveSalesList';
import { useLiveSales, useNow } from './use_live_sales';

export interface LiveSalesScreenProps {
  /** Locks the session and writes its audit row. */
  onLock(): Promise<void>;
}

/** null until known; a read that fails counts as not allowed, as the frame's own rule does. */
function useMayView(ctx: DomainContext | null, user: SessionUser | null): boolean | null {
  const [may, setMay] = useState<boolean | null>(null);
  useEffect(() => {
    if (ctx === null || user === null) return;
    let gone = false;
    setMay(null);
    canViewLiveSales(ctx, user).then(
      (answer) => !gone && setMay(answer),
      () => !gone && setMay(false),
    );
    return () => {
      gone = true;
    };
  }, [ctx, user]);
  return may;
}

export function LiveSalesScreen({ onLock }: LiveSalesScreenProps) {
  const t = useLookup();
  const navigate = useNavigate();
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const may = useMayView(ctx, session);

  if (ctx === null || session === null || may === null) {
    return <p className="p-6 text-[13px] text-muted">{t('common.loading')}</p>;
  }
  if (!may) {
    return (
      <div className="flex flex-col items-start gap-3 p-6">
        <p className="text-sm text-ink">{t('live.notAllowed')}</p>
        <Button variant="secondary" onClick={() => void navigate({ to: '/app/sell' })}>
          {t('live.backToSell')}
        </Button>
      </div>
    );
  }
  return <LiveSalesBoard ctx={ctx} user={session} onLock={onLock} />;
}

function LiveSalesBoard({ ctx, user, onLock }: LiveSalesScreenProps & { ctx: DomainContext; user: SessionUser }) {
  const t = useLookup();
  const navigate = useNavigate();
  const storeName = useAppStore((s) => storeNameOf(s.store));
  const feed = useLiveSales(ctx, user);
  const now = useNow(ctx);

  const lock = async () => {
    // Locked before the address changes: leaving the screen then finds nothing more to lock.
    await onLock();
    await navigate({ to: '/lock' });
  };

  return (
    <div className="flex min-h-full flex-col">
      <LiveSalesHeader storeName={storeName} sales={feed.sales} now={now} onLock={() => void lock()} />
      {feed.error !== null ? (
        <p role="alert" className="border-b border-warn-ink/20 bg-warn-bg px-5 py-2 text-[13px] text-warn-ink">
          {t('live.failed', { reason: feed.error })}
        </p>
      ) : null}
      <LiveSalesList sales={feed.sales} stamps={feed.stamps} now={now} quiet={feed.error !== null} />
    </div>
  );
}
