// "Add a counter": the pairing code the new PC types, how long it stays good, this PC's
// address and the certificate fingerprint the new PC shows before the code is typed. The
// window closes by itself once the new counter has paired; closing it withdraws the code.
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import type { DeviceRow } from '../devices';
import type { HubStatus } from '../hub_commands';
import { spacedCode, timeLeft } from './counter_rules';
import { usePairingWindow } from './use_pairing_window';

export interface AddCounterDialogProps {
  open: boolean;
  hub: HubStatus | null;
  onClose(): void;
  onPaired(device: DeviceRow): void;
}

export function AddCounterDialog({ open, hub, onClose, onPaired }: AddCounterDialogProps) {
  const t = useLookup();
  const win = usePairingWindow(open, onClose, onPaired);
  const { state, now, expired } = win;
  const addresses = hub?.addresses ?? [];

  return (
    <DialogPanel open={open} onOpenChange={(next) => !next && win.close()} title={t('counters.add.title')} description={t('counters.add.text', { button: t('firstRun.pairCounter') })} className="max-w-[520px]">
      {state.kind === 'loading' ? <LoadingLine /> : null}
      {state.kind === 'failed' ? <FormError text={state.text} /> : null}
      {state.kind === 'shown' ? (
        <dl className="flex flex-col gap-4">
          <div className="flex flex-col gap-1">
            <dt className="font-medium text-muted">{t('counters.add.code')}</dt>
            <dd className="flex flex-col gap-1">
              <output
                aria-label={t('counters.add.codeLabel', { code: spacedCode(state.code.code) })}
                className={cn('font-mono text-3xl font-semibold tracking-widest', expired && 'text-muted line-through')}
              >
                {spacedCode(state.code.code)}
              </output>
              <span className={cn(expired ? 'text-danger' : 'text-muted')}>
                {expired ? t('counters.add.expired') : t('counters.add.expiresIn', { time: timeLeft(state.code.expiresAt, now) ?? '0:00' })}
              </span>
            </dd>
          </div>
          <div className="flex flex-col gap-1">
            <dt className="font-medium text-muted">{t('counters.add.address')}</dt>
            <dd className="whitespace-pre-wrap" data-testid="pairing-address">
              {addresses.length > 0 ? [...addresses, t('counters.page.port', { port: hub?.port ?? '-' })].join('  ·  ') : '-'}
            </dd>
            {addresses.length === 0 ? <dd className="text-xs text-muted">{t('counters.page.noAddress')}</dd> : null}
          </div>
          <div className="flex flex-col gap-1">
            <dt className="font-medium text-muted">{t('counters.add.fingerprint')}</dt>
            <dd className="font-mono" data-testid="pairing-fingerprint">
              {state.code.fingerprint}
            </dd>
            <dd className="text-xs text-muted">{t('counters.add.fingerprintHint')}</dd>
          </div>
        </dl>
      ) : null}
      <DialogActions>
        {expired || state.kind === 'failed' ? (
          <Button variant="secondary" onClick={win.newCode}>
            {t('counters.add.newCode')}
          </Button>
        ) : null}
        <Button onClick={win.close}>{t('common.close')}</Button>
      </DialogActions>
    </DialogPanel>
  );
}
