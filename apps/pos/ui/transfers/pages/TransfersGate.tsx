// What the transfers screen shows on a PC where it cannot open: a counter, or a PC whose cloud
// backup is not linked (with the way to link it, for a user who may change settings).
import { Link } from '@tanstack/react-router';

import { hasPermission } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import type { TransfersGate as Gate } from '../lists/transfers_gate';

export function TransfersGate({ gate }: { gate: Exclude<Gate, 'ready'> }) {
  const t = useLookup();
  const session = useAppStore((s) => s.session);
  if (gate === 'checking') return <p className="p-6 text-muted">{t('transfers.loading')}</p>;
  const counter = gate === 'counter';
  return (
    <div className="flex max-w-xl flex-col gap-2 p-6">
      <h1 className="text-lg font-semibold">{t(counter ? 'transfers.gate.counterTitle' : 'transfers.gate.cloudTitle')}</h1>
      <p className="text-muted">{t(counter ? 'transfers.gate.counterText' : 'transfers.gate.cloudText')}</p>
      {!counter && session !== null && hasPermission(session, 'manage_settings') ? (
        <Link to="/app/settings/cloud" className="font-medium underline">
          {t('transfers.gate.openSettings')}
        </Link>
      ) : null}
    </div>
  );
}
