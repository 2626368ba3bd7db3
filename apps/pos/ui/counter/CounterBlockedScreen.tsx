// The full screen of a counter that cannot work, shown by the first-run route with the LAN code
// its start-up ended on. The form is chosen once by that code: pair again, follow a main PC that
// moved, update, or wait for the link while it keeps trying. The screen polls lan_status on its
// own and goes back to "/" (where the start-up runs again) as soon as the link is up without an
// error.
import { Download, Link2Off, ShieldAlert, UserX, WifiOff, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { errorMessage } from '../data';
import type { CounterStatus } from '../kit/store/counter_status';
import { useLookup, type Lookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { Card, CardDescription, CardFooter, CardHeader } from '../kit/ui/Card';
import { UpdatesCard } from '../settings';
import { pollCounterStatus, useCounterReconnect } from './counter_link';
import { MovedMainForm } from './MovedMainForm';
import { secondsUntil } from './seconds_until';
import { parseVersionMismatch } from './version_mismatch';

export interface CounterBlockedScreenProps {
  /** The LAN error code the start-up ended on, and its message. */
  code: string;
  message: string;
  /** Replaces the current history entry. */
  navigate(to: string): void;
}

/** What this screen's poll last heard, and the local clock then (the countdown is redrawn at every answer). */
interface Polled {
  status: CounterStatus | null;
  at: number;
}

/** lan_status at once and every poll period while the screen is shown; "/" once the link is up without an error. */
function useBlockedPoll(navigate: (to: string) => void): Polled {
  const [polled, setPolled] = useState<Polled>(() => ({ status: null, at: Date.now() }));
  const leave = useRef(navigate);
  leave.current = navigate;

  useEffect(() => {
    let left = false;
    return pollCounterStatus((status) => {
      setPolled({ status, at: Date.now() });
      if (status.connected && status.error === null && !left) {
        left = true;
        leave.current('/');
      }
    });
  }, []);
  return polled;
}

interface BlockedForm {
  icon: LucideIcon;
  title: string;
  description: string;
  footer: ReactNode;
  below: ReactNode;
}

const codeText = (code: string, message: string, t: Lookup) => errorMessage({ code, message }, t);

export function CounterBlockedScreen({ code: givenCode, message: givenMessage, navigate }: CounterBlockedScreenProps) {
  const t = useLookup();
  // The form stays the one the start-up chose, even when the link's error changes meanwhile.
  const [{ code, message }] = useState({ code: givenCode, message: givenMessage });
  const polled = useBlockedPoll(navigate);
  const reconnect = useCounterReconnect();
  const [trying, setTrying] = useState(false);

  const pairAgain = (variant: 'primary' | 'secondary') => (
    <>
      <span />
      <Button variant={variant} onClick={() => navigate('/pair')}>
        {t('counters.blocked.pairAgain')}
      </Button>
    </>
  );

  const tryNow = () => {
    if (trying) return;
    setTrying(true);
    void reconnect().finally(() => setTrying(false));
  };

  let form: BlockedForm;
  if (code === 'LAN_REVOKED') {
    form = {
      icon: UserX,
      title: t('counters.blocked.removedTitle'),
      description: t('counters.blocked.removedDetail'),
      footer: pairAgain('primary'),
      below: null,
    };
  } else if (code === 'LAN_WRONG_SERVER') {
    form = {
      icon: ShieldAlert,
      title: t('counters.blocked.wrongServerTitle'),
      description: t('counters.blocked.wrongServerDetail'),
      footer: pairAgain('secondary'),
      below: <MovedMainForm />,
    };
  } else if (code === 'LAN_NOT_PAIRED') {
    form = {
      icon: Link2Off,
      title: t('counters.blocked.repairTitle'),
      description: codeText(code, message, t),
      footer: pairAgain('primary'),
      below: null,
    };
  } else if (code === 'LAN_VERSION_MISMATCH') {
    const mismatch = parseVersionMismatch(message);
    form = {
      icon: Download,
      title: t('counters.blocked.updateTitle'),
      description:
        mismatch.kind === 'updateTo'
          ? t('counters.blocked.updateTo', { version: mismatch.version })
          : mismatch.kind === 'updateMainFirst'
            ? t('counters.blocked.updateMainFirst')
            : codeText(code, message, t),
      footer: null,
      below:
        mismatch.kind === 'updateMainFirst' ? null : (
          <UpdatesCard mainVersion={mismatch.kind === 'updateTo' ? mismatch.version : undefined} />
        ),
    };
  } else {
    const last = polled.status;
    const seconds = secondsUntil(last?.retryAt ?? null, polled.at);
    form = {
      icon: WifiOff,
      title: t('counters.blocked.unreachableTitle'),
      description:
        last === null
          ? codeText(code, message, t)
          : t('counters.blocked.unreachableDetail', { mainName: last.mainName ?? '', address: last.mainAddress ?? '' }),
      footer: (
        <>
          <span className="text-muted">{seconds === null ? null : t('counters.blocked.nextTry', { count: seconds })}</span>
          <Button variant="secondary" loading={trying} onClick={tryNow}>
            {t('counters.blocked.tryNow')}
          </Button>
        </>
      ),
      below: <MovedMainForm />,
    };
  }

  const Icon = form.icon;
  return (
    <main className="flex min-h-screen items-center justify-center bg-bg p-6">
      <div className="flex w-full max-w-[520px] flex-col gap-4">
        <Card>
          <CardHeader className={form.footer === null ? 'gap-3 pb-5' : 'gap-3'}>
            <div className="flex size-10 items-center justify-center rounded-lg bg-warn-bg text-warn-ink">
              <Icon aria-hidden="true" className="size-5" />
            </div>
            <h1 className="text-[17px] font-semibold tracking-tight">{form.title}</h1>
            <CardDescription>{form.description}</CardDescription>
          </CardHeader>
          {form.footer === null ? null : <CardFooter className="justify-between">{form.footer}</CardFooter>}
        </Card>
        {form.below}
      </div>
    </main>
  );
}
