// A counter that cannot work: the reason and "Try again", which runs the boot again. A counter
// refused by the main PC for another version is told which way to update: to the main PC's
// version (with the updates card), or the main PC first. Pairing again comes with the counter
// link screens.
import { errorCodeText } from '../i18n/i18n';
import { parseVersionMismatch } from '../counter';
import { UpdatesCard } from '../settings';
import type { CounterProblem } from '../kit/store/app_store';
import { Button } from '../kit/ui/Button';
import { ProblemCard } from './ProblemCard';
import { useLookup } from '../kit/translate/use_lookup';

export function CounterBlocked({ problem, navigate }: { problem: CounterProblem; navigate(to: string): void }) {
  const t = useLookup();
  const retry = <Button onClick={() => navigate('/')}>{t('common.retry')}</Button>;
  if (problem.code === 'LAN_VERSION_MISMATCH') {
    const advice = parseVersionMismatch(problem.message);
    const text =
      advice.kind === 'updateTo'
        ? t('counters.blocked.updateTo', { version: advice.version })
        : advice.kind === 'updateMainFirst'
          ? t('counters.blocked.updateMainFirst')
          : errorCodeText(problem.code);
    return (
      <main className="flex min-h-screen items-center justify-center bg-bg p-6">
        <div className="flex w-full max-w-[520px] flex-col gap-4">
          <ProblemCard title={t('counters.blocked.updateTitle')} description={text} action={retry} />
          {advice.kind === 'updateMainFirst' ? null : (
            <UpdatesCard mainVersion={advice.kind === 'updateTo' ? advice.version : undefined} />
          )}
        </div>
      </main>
    );
  }
  return (
    <main className="flex min-h-screen items-center justify-center bg-bg p-6">
      <ProblemCard
        className="w-full max-w-[420px]"
        title={t('firstRun.counterTitle')}
        description={errorCodeText(problem.code)}
        action={retry}
      />
    </main>
  );
}
