// One PC of the shop on the counters screen: its name and badges, a detail line (presence,
// version, printer, and a counter's cashier) and its buttons. The main PC has no cashier and
// cannot be removed.
import { formatDateTime } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import type { DeviceRow } from '../devices';
import type { Presence } from './counter_rules';
import type { ScreenUser } from './counters_parts';

export type DeviceWindow = 'rename' | 'printer' | 'cashier' | 'remove';

export interface DeviceLineProps {
  device: DeviceRow;
  presence: Presence;
  users: readonly ScreenUser[];
  billOnlyBusy: boolean;
  onOpen(window: DeviceWindow): void;
  onToggleBillOnly(): void;
}

export function DeviceLine({ device, presence, users, billOnlyBusy, onOpen, onToggleBillOnly }: DeviceLineProps) {
  const t = useLookup();
  const name = device.name;
  const isCounter = device.kind === 'counter';

  const presenceText = (() => {
    switch (presence.kind) {
      case 'thisPc':
        return t('counters.page.thisPc');
      case 'never':
        return t('counters.page.notConnected');
      case 'connected':
        return [t('counters.page.connected'), presence.address].filter((s) => s !== '').join(' · ');
      case 'lastSeen':
        return [t('counters.page.lastSeen', { when: formatDateTime(presence.at) }), presence.address].filter((s) => s !== '').join(' · ');
    }
  })();
  const cashierText =
    device.assignedUserId === null
      ? t('counters.page.anyCashier')
      : t('counters.page.cashier', { name: users.find((u) => u.id === device.assignedUserId)?.name ?? '-' });
  const details = [
    presenceText,
    device.appVersion !== '' ? t('counters.page.version', { version: device.appVersion }) : t('counters.page.versionUnknown'),
    device.printerName !== '' ? t('counters.page.printer', { name: device.printerName, width: device.paperWidth }) : t('counters.page.noPrinter'),
    ...(isCounter ? [cashierText] : []),
  ];

  return (
    <li className="flex flex-wrap items-center justify-between gap-3 px-4 py-3" data-testid={`device-${device.id}`}>
      <div className="flex min-w-0 flex-col gap-1">
        <p className="flex flex-wrap items-center gap-2">
          <span className="font-semibold">{name}</span>
          <Badge variant={isCounter ? 'neutral' : 'ok'}>{isCounter ? t('counters.page.counterBadge') : t('counters.page.mainBadge')}</Badge>
          {device.billOnly ? <Badge variant="warn">{t('counters.page.billOnlyBadge')}</Badge> : null}
        </p>
        <p className="text-muted">{details.join(' · ')}</p>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" size="sm" aria-label={t('counters.page.renameLabel', { name })} onClick={() => onOpen('rename')}>
          {t('counters.page.rename')}
        </Button>
        <Button variant="secondary" size="sm" aria-label={t('counters.page.printerLabel', { name })} onClick={() => onOpen('printer')}>
          {t('counters.page.printerButton')}
        </Button>
        <Button
          variant="secondary"
          size="sm"
          loading={billOnlyBusy}
          aria-label={device.billOnly ? t('counters.page.takePaymentsLabel', { name }) : t('counters.page.makeBillOnlyLabel', { name })}
          onClick={onToggleBillOnly}
        >
          {device.billOnly ? t('counters.page.takePayments') : t('counters.page.makeBillOnly')}
        </Button>
        {isCounter ? (
          <>
            <Button variant="secondary" size="sm" aria-label={t('counters.page.cashierLabel', { name })} onClick={() => onOpen('cashier')}>
              {t('counters.page.cashierButton')}
            </Button>
            <Button variant="ghost" size="sm" aria-label={t('counters.page.removeLabel', { name })} onClick={() => onOpen('remove')}>
              {t('counters.page.remove')}
            </Button>
          </>
        ) : null}
      </div>
    </li>
  );
}
