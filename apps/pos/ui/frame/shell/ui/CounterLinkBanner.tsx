// The banner of a counter whose link to the main PC is down: the reason when only pairing again
// or an update helps, otherwise the reconnect notice with the next try and "Try now".
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';

import { secondsUntil, useCounterReconnect } from '../../../counter';
import { useLookup } from '../../../kit/translate/use_lookup';
import { useAppStore } from '../../../kit/store/app_store';
import { Button } from '../../../kit/ui/Button';
import { counterLinkProblem } from './counter_link_view';

/** The local clock, moved on every second while a retry time is shown. */
function useSecondTicks(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

const BANNER = 'flex items-center gap-3 border-b border-warn-ink/20 bg-warn-bg px-4 py-2 text-[13px] text-warn-ink';

export function CounterLinkBanner() {
  const t = useLookup();
  const navigate = useNavigate();
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const counter = useAppStore((s) => s.counter);
  const reconnect = useCounterReconnect();
  const [trying, setTrying] = useState(false);

  const problem = onCounter ? counterLinkProblem(counter) : null;
  // The retry time is the native side's own clock, not the main PC's: compare with the local clock.
  const retryAt = problem?.kind === 'reconnecting' ? problem.retryAt : null;
  const now = useSecondTicks(retryAt !== null);

  if (problem === null) return null;

  if (problem.kind === 'blocked') {
    return (
      <div role="alert" className={BANNER}>
        <p className="min-w-0 flex-1">{t(`errors.${problem.code}`)}</p>
        <Button size="sm" variant="secondary" onClick={() => void navigate({ to: '/' })}>
          {t('counters.banner.details')}
        </Button>
      </div>
    );
  }

  const tryNow = () => {
    if (trying) return;
    setTrying(true);
    reconnect().finally(() => setTrying(false));
  };

  let text = `${t('counters.banner.reconnecting')} ${t('counters.banner.detail')}`;
  if (retryAt !== null) text += ` ${t('counters.banner.nextTry', { count: secondsUntil(retryAt, now) })}`;
  return (
    <div role="status" className={BANNER}>
      <p className="min-w-0 flex-1">{text}</p>
      <Button size="sm" variant="secondary" loading={trying} onClick={tryNow}>
        {t('counters.banner.tryNow')}
      </Button>
    </div>
  );
}
