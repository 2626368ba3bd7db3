// The updates card: check the feed, and install what it offers. On the About page it has no
// main PC version; a counter refused for a version mismatch shows it with the main PC's
// version, and may then install that version only.
import { RefreshCw } from 'lucide-react';
import { useReducer } from 'react';

import { errorMessage } from '../../data';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardHeader, CardTitle } from '../../kit/ui/Card';
import { Spinner } from '../../kit/ui/Spinner';
import { checkForUpdate, installUpdate } from './update_flow';
import { nativeUpdater } from './updater_client';
import { IDLE, updatesReducer, type UpdatesState } from './updates_state';

export interface UpdatesCardProps {
  /** The version the main PC runs, on a counter that must match it. */
  mainVersion?: string;
}

export function UpdatesCard({ mainVersion }: UpdatesCardProps = {}) {
  const t = useLookup();
  const isCounter = useAppStore((s) => s.lanMode === 'counter');
  const [state, dispatch] = useReducer(updatesReducer, IDLE);
  const installing = state.status === 'installing';

  return (
    <Card data-testid="updates-card">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <RefreshCw aria-hidden="true" className="size-4 text-muted" />
          {t('updates.title')}
        </CardTitle>
        {mainVersion !== undefined ? <p className="text-muted">{t('updates.mainRuns', { version: mainVersion })}</p> : null}
        {isCounter ? <p className="text-muted">{t('counters.managed.updates')}</p> : null}
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-3">
        <Button
          variant="secondary"
          loading={state.status === 'checking'}
          disabled={installing}
          onClick={() => void checkForUpdate(nativeUpdater, dispatch, mainVersion)}
        >
          {t('updates.check')}
        </Button>
        <StateView
          state={state}
          t={t}
          isCounter={isCounter}
          onInstall={() => void installUpdate(nativeUpdater, dispatch, { isCounter })}
        />
      </CardContent>
    </Card>
  );
}

function StateView({
  state,
  t,
  isCounter,
  onInstall,
}: {
  state: UpdatesState;
  t: Lookup;
  isCounter: boolean;
  onInstall: () => void;
}) {
  switch (state.status) {
    case 'idle':
    case 'checking':
      return null;
    case 'current':
      return (
        <p role="status" className="text-ok">
          {t('updates.current')}
        </p>
      );
    case 'notConfigured':
      return (
        <p role="status" className="text-muted">
          {t('updates.notConfigured')}
        </p>
      );
    case 'error':
      return (
        <p role="alert" className="text-danger">
          {errorMessage(state.failure, t)}
        </p>
      );
    case 'installing':
      return (
        <p role="status" className="flex items-center gap-2 text-muted">
          <Spinner />
          {state.percent === null ? t('updates.installing') : t('updates.downloading', { percent: state.percent })}
        </p>
      );
    case 'available': {
      const { update, block } = state;
      return (
        <div className="flex w-full flex-col gap-2 rounded-lg border border-line bg-surface-2 p-4">
          <p className="font-medium">{t('updates.available', { version: update.version })}</p>
          {update.body !== '' ? <p className="whitespace-pre-line text-muted">{update.body}</p> : null}
          {block !== null ? (
            <p className="text-warn-ink">
              {t('updates.notMainVersion', { version: update.version, mainVersion: block.mainVersion })}
            </p>
          ) : (
            <>
              <p className="text-muted">{t(isCounter ? 'updates.counterRestart' : 'updates.backupFirst')}</p>
              <Button className="self-start" onClick={onInstall}>
                {t(isCounter ? 'updates.installOnly' : 'updates.install')}
              </Button>
            </>
          )}
        </div>
      );
    }
  }
}
