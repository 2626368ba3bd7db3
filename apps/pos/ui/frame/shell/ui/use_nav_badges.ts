// The numbers on the sidebar's entries. Expiry counts batches with stock whose expiry is within
// max(90, the store's alert days) days, expired ones included; reports counts products to
// reorder; transfers counts incoming transfers still waiting (the transfers area's own badge
// hook). A failed expiry or reorder read shows no badge; a failed transfer read counts 0.
import { useEffect, useState } from 'react';

import { hasPermission } from '../../../data';
import { countExpiringBatches, countReorderProducts } from '../../../stock';
import { useIncomingTransferBadge } from '../../../transfers';
import { useAppStore } from '../../../kit/store/app_store';

export const EXPIRY_BADGE_MIN_DAYS = 90;

export function expiryBadgeDays(alertDays: number | null | undefined): number {
  return Math.max(EXPIRY_BADGE_MIN_DAYS, alertDays ?? EXPIRY_BADGE_MIN_DAYS);
}

export interface NavBadges {
  expiry: number | null;
  reorder: number | null;
  transfers: number;
}

/** A count read again whenever its inputs change; null while unknown or after a failure. */
function useCount(read: (() => Promise<number>) | null, inputs: readonly unknown[]): number | null {
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    if (read === null) {
      setCount(null);
      return;
    }
    let gone = false;
    read().then(
      (n) => {
        if (!gone) setCount(n);
      },
      () => {
        if (!gone) setCount(null);
      },
    );
    return () => {
      gone = true;
    };
    // `read` is a fresh closure each render; the listed inputs decide when to read again.
  }, inputs);
  return count;
}

export function useNavBadges(pathname: string, cloudLinked: boolean): NavBadges {
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const days = expiryBadgeDays(useAppStore((s) => s.store?.expiryAlertDays));

  const canExpiry = ctx !== null && session !== null && hasPermission(session, 'adjust_stock');
  const canReorder = ctx !== null && session !== null && hasPermission(session, 'view_reports');
  const expiry = useCount(canExpiry ? () => countExpiringBatches(ctx, days) : null, [canExpiry, ctx, session, pathname, days]);
  const reorder = useCount(canReorder ? () => countReorderProducts(ctx) : null, [canReorder, ctx, session, pathname]);

  const transfers = useIncomingTransferBadge(cloudLinked, pathname);

  return { expiry, reorder, transfers };
}
