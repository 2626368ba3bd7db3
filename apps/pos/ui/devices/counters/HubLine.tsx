// Whether counters can reach this PC: the alert with "Try again" when the hub is not listening,
// else the addresses and port counters type, and the network-profile hint until one connected.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { retryHub, type HubStatus } from '../hub_commands';

export interface HubLineProps {
  hub: HubStatus;
  anySeen: boolean;
  onHub(hub: HubStatus | null): void;
}

export function HubLine({ hub, anySeen, onHub }: HubLineProps) {
  const t = useLookup();
  const [retrying, setRetrying] = useState(false);

  const retry = async () => {
    setRetrying(true);
    try {
      const next = await retryHub();
      onHub(next);
      if (next?.listening === true) toast.success(t('counters.page.hubBack'));
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    } finally {
      setRetrying(false);
    }
  };

  if (!hub.listening) {
    return (
      <div role="alert" className="flex items-start justify-between gap-4 rounded-lg border border-danger/30 bg-danger/5 p-4">
        <div className="flex flex-col gap-1">
          <p className="font-semibold text-danger">{t('counters.page.hubDown')}</p>
          <p>{t('counters.page.hubDownText', { error: hub.error ?? '-' })}</p>
        </div>
        <Button variant="secondary" loading={retrying} onClick={() => void retry()}>
          {t('counters.page.tryAgain')}
        </Button>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      {hub.addresses.length > 0 ? (
        <p data-testid="hub-line">
          {t('counters.page.connectTo')} <span className="font-semibold">{hub.addresses.join(', ')}</span>
          {' · '}
          {t('counters.page.port', { port: hub.port ?? '-' })}
        </p>
      ) : (
        <p data-testid="hub-line" className="text-warn-ink">
          {t('counters.page.noAddress')}
        </p>
      )}
      {!anySeen ? <p className="rounded-lg bg-surface-2 p-3 text-muted">{t('counters.page.privateHint')}</p> : null}
    </div>
  );
}
