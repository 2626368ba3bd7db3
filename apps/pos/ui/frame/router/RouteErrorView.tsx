// The router's error state: a screen that failed to load or render. A screen's script that
// failed first spends the tab's one reload; after that the card shows, and "Try again" reloads.
import type { ErrorComponentProps } from '@tanstack/react-router';

import { errorMessage } from '../../data';
import { ProblemCard } from '../../screens';
import { useReloadForFailedScript } from '../../kit/chunk_reload';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { PendingView } from './PendingView';

export function RouteErrorView({ error }: ErrorComponentProps) {
  const t = useLookup();
  const reloading = useReloadForFailedScript(error);
  if (reloading) return <PendingView />;
  const generic = t('errors.generic');
  const detail = errorMessage(error, t);
  return (
    <div className="flex min-h-[240px] w-full flex-1 items-center justify-center bg-bg p-6">
      <ProblemCard
        className="w-full max-w-[420px]"
        title={generic}
        // Most failures here (a script that would not load) have nothing to add to the title.
        description={detail === generic ? undefined : detail}
        action={<Button onClick={() => window.location.reload()}>{t('common.retry')}</Button>}
      />
    </div>
  );
}
