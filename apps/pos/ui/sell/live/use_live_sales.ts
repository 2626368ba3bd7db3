// The live sales screen's feed: today's bills, asked for again two seconds after each answer
// or failure, never two requests at once. The bills of the first answer count as seen; a bill
// that turns up later is stamped with the time it appeared, so the screen can mark it new for a
// while. A failure keeps the last bills and gives its text until the next answer.
import { useEffect, useRef, useState } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { listLiveSales } from './list_live_sales';
import { localDay } from './live_day';
import type { LiveSale } from './live_sale';

/** The pause between an answer (or a failure) and the next request. */
export const LIVE_POLL_GAP_MS = 2_000;
/** How long a bill that appeared while the screen was open stays marked new. */
export const NEW_BILL_MS = 10_000;

export interface LiveSalesFeed {
  /** null until the first answer. */
  sales: LiveSale[] | null;
  error: string | null;
  /** When each bill first appeared; null for the bills of the first answer. */
  stamps: ReadonlyMap<string, number | null>;
}

export function isNewBill(stamp: number | null | undefined, now: number): boolean {
  return stamp != null && now - stamp < NEW_BILL_MS;
}

export function useLiveSales(ctx: DomainContext, user: SessionUser): LiveSalesFeed {
  const t = useLookup();
  // The feed must not restart when the lookup's identity changes.
  const lookup = useRef(t);
  lookup.current = t;
  const [feed, setFeed] = useState<LiveSalesFeed>({ sales: null, error: null, stamps: new Map() });

  useEffect(() => {
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stamps = new Map<string, number | null>();
    let answered = false;

    const poll = async () => {
      try {
        const sales = await listLiveSales(ctx, user, localDay(ctx.clock.now()));
        if (gone) return;
        const at = ctx.clock.now();
        for (const sale of sales) if (!stamps.has(sale.id)) stamps.set(sale.id, answered ? at : null);
        answered = true;
        setFeed({ sales, error: null, stamps: new Map(stamps) });
      } catch (error) {
        if (gone) return;
        setFeed((last) => ({ ...last, error: errorMessage(error, lookup.current) }));
      }
      timer = setTimeout(() => void poll(), LIVE_POLL_GAP_MS);
    };
    void poll();
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [ctx, user]);

  return feed;
}

/** The store's clock, read again every second. */
export function useNow(ctx: DomainContext): number {
  const [now, setNow] = useState(() => ctx.clock.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(ctx.clock.now()), 1_000);
    return () => clearInterval(timer);
  }, [ctx]);
  return now;
}
