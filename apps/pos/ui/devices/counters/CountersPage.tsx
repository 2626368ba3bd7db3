// The main PC's "Counters" settings page: the hub's state, the shop's PCs with their presence
// and settings, the shifts left open, and the windows that pair, rename, set up and remove
// PCs. Only the main PC shows it; what other areas own (the printer form, closing a shift, the
// shift and user lists) comes in through `parts`.
import { useCallback, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { removeDevice } from '../device_changes';
import { updateDeviceSettings, type DeviceRow } from '../devices';
import { AddCounterDialog } from './AddCounterDialog';
import { anyCounterSeen, presenceOf } from './counter_rules';
import type { CountersPageParts, OpenShift } from './counters_parts';
import { CounterCashierDialog } from './CounterCashierDialog';
import { DeviceLine, type DeviceWindow } from './DeviceLine';
import { DevicePrinterDialog } from './DevicePrinterDialog';
import { HubLine } from './HubLine';
import { OpenShiftsList } from './OpenShiftsList';
import { RenameDeviceDialog } from './RenameDeviceDialog';
import { useCountersScreen } from './use_counters_screen';

type OpenWindow = { kind: 'add' } | { kind: DeviceWindow; device: DeviceRow } | { kind: 'closeShift'; shift: OpenShift } | null;

export function CountersPage({ parts }: { parts: CountersPageParts }) {
  const session = useAppStore((s) => s.session);
  const isMain = useAppStore((s) => s.lanMode === 'main');
  if (session === null || !isMain) return null;
  return <CountersScreen parts={parts} />;
}

function CountersScreen({ parts }: { parts: CountersPageParts }) {
  const t = useLookup();
  const thisDeviceId = useAppStore((s) => s.ctx?.deviceId ?? '');
  const screen = useCountersScreen(parts);
  const { data, error, reload } = screen;
  const [open, setOpen] = useState<OpenWindow>(null);
  const [billOnlyBusy, setBillOnlyBusy] = useState<string | null>(null);
  const closeWindow = useCallback(() => setOpen(null), []);
  const afterChange = useCallback(() => {
    setOpen(null);
    reload();
  }, [reload]);
  const paired = useCallback(
    (device: DeviceRow) => {
      toast.success(t('counters.add.connected', { name: device.name }));
      reload();
    },
    [reload, t],
  );

  const toggleBillOnly = async (device: DeviceRow) => {
    if (billOnlyBusy !== null) return;
    setBillOnlyBusy(device.id);
    try {
      const { ctx, user } = requireSignedIn();
      const { printerName, cashDrawer, autoPrint } = device;
      const paperWidth = device.paperWidth === 58 ? 58 : 80;
      await updateDeviceSettings(ctx, user, device.id, { printerName, paperWidth, cashDrawer, autoPrint, billOnly: !device.billOnly });
      if (device.id === ctx.deviceId) appStore.getState().setStore(await loadStoreSettings(ctx));
      toast.success(t(device.billOnly ? 'counters.page.takesPayments' : 'counters.page.nowBillOnly', { name: device.name }));
      reload();
    } catch (failure) {
      screen.setError(errorMessage(failure, t));
    } finally {
      setBillOnlyBusy(null);
    }
  };

  const hub = data?.hub ?? null;
  const now = Date.now();
  const deviceOf = (kind: DeviceWindow) => (open !== null && open.kind === kind ? open.device : null);
  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-start justify-between gap-4">
        <PageHeading title={t('counters.page.title')} subtitle={t('counters.page.subtitle')} />
        <Button disabled={hub?.listening !== true || data === null} onClick={() => setOpen({ kind: 'add' })}>
          {t('counters.page.add')}
        </Button>
      </div>
      <FormError text={error} />
      {hub !== null && data !== null ? <HubLine hub={hub} anySeen={anyCounterSeen(data.seen)} onHub={screen.setHub} /> : null}
      <section className="flex flex-col gap-2" aria-labelledby="shop-pcs-title">
        <h3 id="shop-pcs-title" className="font-semibold">
          {t('counters.page.listTitle')}
        </h3>
        {data === null ? (
          error === null ? <LoadingLine /> : null
        ) : data.devices.length === 0 ? (
          <p className="text-muted">{t('counters.page.empty')}</p>
        ) : (
          <Card>
            <ul className="divide-y divide-line">
              {data.devices.map((device) => (
                <DeviceLine
                  key={device.id}
                  device={device}
                  presence={presenceOf(device.id, thisDeviceId, data.seen.get(device.id), now)}
                  users={data.users}
                  billOnlyBusy={billOnlyBusy === device.id}
                  onOpen={(kind) => setOpen({ kind, device })}
                  onToggleBillOnly={() => void toggleBillOnly(device)}
                />
              ))}
            </ul>
          </Card>
        )}
      </section>
      {data !== null ? <OpenShiftsList shifts={data.shifts} devices={data.devices} onClose={(shift) => setOpen({ kind: 'closeShift', shift })} /> : null}

      <AddCounterDialog open={open?.kind === 'add'} hub={hub} onClose={closeWindow} onPaired={paired} />
      <RenameDeviceDialog device={deviceOf('rename')} onClose={closeWindow} onSaved={afterChange} />
      <CounterCashierDialog device={deviceOf('cashier')} users={data?.users ?? []} onClose={closeWindow} onSaved={afterChange} />
      <DevicePrinterDialog device={deviceOf('printer')} onClose={closeWindow} onSaved={afterChange} PrinterForm={parts.PrinterForm} />
      {open?.kind === 'remove' ? (
        <ConfirmDialog
          title={t('counters.windows.removeTitle', { name: open.device.name })}
          description={t('counters.windows.removeText')}
          confirmLabel={t('counters.page.remove')}
          variant="danger"
          onOpenChange={(next) => !next && setOpen(null)}
          onConfirm={async () => {
            const { ctx, user } = requireSignedIn();
            await removeDevice(ctx, user, open.device.id);
            toast.success(t('counters.windows.removed', { name: open.device.name }));
            reload();
          }}
        />
      ) : null}
      <parts.CloseShiftDialog
        shift={open?.kind === 'closeShift' ? open.shift : null}
        onOpenChange={(next) => !next && setOpen(null)}
        onClosed={afterChange}
      />
    </div>
  );
}
