// The screen of "/": runs the boot once, shows its progress while the database opens (and
// migrates after an update), then goes on to the route the boot decided. A failed boot shows
// the failure card; "Try again" reloads the page, since nothing is retried on its own.
import { useEffect, useState } from 'react';

import { errorMessage, nativeCommands } from '../data';
import { takeBootAhead } from '../boot';
import { Button } from '../kit/ui/Button';
import { Spinner } from '../kit/ui/Spinner';
import { warmClassMerge } from '../kit/ui/cn';
import { ProblemCard } from './ProblemCard';
import { useLookup } from '../kit/translate/use_lookup';

export const BOOT_PROGRESS_INTERVAL_MS = 500;

export interface BootScreenProps {
  /** Goes to the decided route, replacing this history entry. */
  navigate(to: string): void;
  boot?: () => Promise<string>;
  bootProgress?: () => Promise<{ migrating: boolean }>;
  reload?: () => void;
}

export function BootScreen({
  navigate,
  boot = takeBootAhead,
  bootProgress = nativeCommands.bootProgress,
  reload = () => window.location.reload(),
}: BootScreenProps) {
  const t = useLookup();
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const [migrating, setMigrating] = useState(false);

  useEffect(() => {
    let gone = false;
    boot().then(
      (route) => {
        if (!gone) navigate(route);
      },
      (error: unknown) => {
        if (!gone) setFailure({ error });
      },
    );
    // The boot's first commands are on their way: the wait for them builds the class merger's
    // tables, which the next screen would otherwise build before it can paint.
    const warm = setTimeout(warmClassMerge, 0);
    return () => {
      gone = true;
      clearTimeout(warm);
    };
    // The boot runs once per visit of the screen.
  }, []);

  const failed = failure !== null;
  useEffect(() => {
    if (failed) return;
    let stopped = false;
    const ask = () => {
      bootProgress().then(
        (progress) => {
          if (!stopped) setMigrating(progress?.migrating === true);
        },
        () => {
          // The progress line is a courtesy; a failed ask leaves it as it was.
        },
      );
    };
    ask();
    const timer = setInterval(ask, BOOT_PROGRESS_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [failed, bootProgress]);

  if (failure !== null) {
    return (
      <main className="flex min-h-screen items-center justify-center bg-bg p-6">
        <ProblemCard
          className="w-full max-w-[420px]"
          title={t('boot.failed')}
          description={errorMessage(failure.error, t)}
          action={<Button onClick={reload}>{t('common.retry')}</Button>}
        />
      </main>
    );
  }

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-bg p-6 text-center" aria-busy="true">
      <div className="flex items-center gap-2 text-ink">
        <Spinner />
        <span>{migrating ? t('boot.migrating') : t('common.loading')}</span>
      </div>
      {migrating ? <p className="max-w-[360px] text-xs text-muted">{t('boot.migratingHint')}</p> : null}
    </main>
  );
}
