// The shell's clock banners: the clock behind the last use of the app, a counter's clock far
// from the main PC's, and the guard's issue. It also gives the guard the words a refused sale
// carries, and repairs a stored last-use time that network time proves wrong.
import { useCallback, useEffect, useState } from 'react';

import type { DomainContext } from '../data';
import { formatClockGap, formatPakistanTime } from '../kit/clock/clock_format';
import { CLOCK_TOLERANCE_MS, configureClockGuard, LAST_SEEN_RECHECK_MS, type ClockIssue } from '../kit/clock/clock_guard';
import { lastSeenAheadOfClock, repairLastSeen } from '../kit/clock/last_seen';
import { formatDateTime } from '../kit/format';
import { useAppStore } from '../kit/store/app_store';
import { useLookup, type Lookup } from '../kit/translate/use_lookup';
import { useNetworkClock } from './use_network_clock';

function issueText(issue: ClockIssue, t: Lookup): string {
  switch (issue.kind) {
    case 'off':
      return t(issue.skewMs > 0 ? 'shell.clockSlow' : 'shell.clockFast', {
        gap: formatClockGap(issue.skewMs),
        real: formatPakistanTime(issue.realMs),
      });
    case 'zone':
      return t('shell.clockZone');
    case 'jumped':
      return t('shell.clockJumped', { gap: formatClockGap(issue.aheadMs) });
  }
}

/** The stored last-use time while the clock is behind it, re-read on a timer and on focus. */
function useBehindLastSeen(ctx: DomainContext | null): { behind: number | null; reread(): void } {
  const [behind, setBehind] = useState<number | null>(null);
  const reread = useCallback(() => {
    if (ctx === null) return;
    lastSeenAheadOfClock(ctx).then(
      (lastSeen) => setBehind(lastSeen),
      () => {
        // A failed read keeps what the banner showed.
      },
    );
  }, [ctx]);

  useEffect(() => {
    if (ctx === null) {
      setBehind(null);
      return;
    }
    reread();
    const timer = setInterval(reread, LAST_SEEN_RECHECK_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') reread();
    };
    window.addEventListener('focus', reread);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', reread);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [ctx, reread]);

  return { behind, reread };
}

export function ClockBanner() {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const counter = useAppStore((s) => s.counter);
  const counterOffsetMs = counter?.connected === true ? (counter.clockOffsetMs ?? 0) : 0;

  configureClockGuard({
    counter: onCounter,
    counterOffsetMs,
    describe: (issue) => `${issueText(issue, t)} ${t('shell.clockSellingPaused')}`,
  });

  const check = useNetworkClock(ctx !== null);
  const { behind, reread } = useBehindLastSeen(ctx);

  const realMs = check.verified === true ? check.realMs : null;
  useEffect(() => {
    if (ctx === null || realMs === null || behind === null) return;
    let gone = false;
    repairLastSeen(ctx, realMs).then(
      (repaired) => {
        if (repaired && !gone) reread();
      },
      () => {},
    );
    return () => {
      gone = true;
    };
    // One repair per newly seen "behind" value; the real time moves on every check.
  }, [ctx, behind, realMs !== null]);

  const rows: string[] = [];
  if (behind !== null && ctx !== null) {
    rows.push(t('shell.clockBehind', { now: formatDateTime(ctx.clock.now()), lastSeen: formatDateTime(behind) }));
  }
  if (check.issue?.kind !== 'off' && Math.abs(counterOffsetMs) > CLOCK_TOLERANCE_MS) {
    rows.push(t(counterOffsetMs > 0 ? 'shell.clockMainAhead' : 'shell.clockMainBehind', { gap: formatClockGap(counterOffsetMs) }));
  }
  if (check.issue !== null) rows.push(issueText(check.issue, t));
  if (rows.length === 0) return null;

  return (
    <div role="alert" className="flex flex-col gap-1 border-b border-warn-ink/20 bg-warn-bg px-4 py-2 text-[13px] text-warn-ink">
      {rows.map((row) => (
        <p key={row}>{row}</p>
      ))}
    </div>
  );
}
