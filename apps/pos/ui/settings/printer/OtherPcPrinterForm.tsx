// Another PC's receipt printer, edited in its devices row by name only: that PC's printers cannot
// be listed or tried from here, so the name is typed and there is no test slip or drawer kick.
import { useMemo, type ReactNode } from 'react';

import type { DomainContext } from '../../data';
import { readDevice, updateDevicePrinter, type DeviceRow } from '../../devices';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { PrinterFields } from './PrinterFields';
import { printerInput, usePrinterForm, valuesOf } from './use_printer_form';

export interface OtherPcPrinterServices {
  readDevice(ctx: DomainContext, deviceId: string): Promise<DeviceRow | null>;
  updateDevicePrinter: typeof updateDevicePrinter;
}

const realServices: OtherPcPrinterServices = { readDevice, updateDevicePrinter };

export interface OtherPcPrinterFormProps {
  device: DeviceRow;
  submitLabel: string;
  onSaved?(): void | Promise<void>;
  onCancel?(): void;
  secondary?: ReactNode;
  billOnlyOption?: boolean;
  services?: OtherPcPrinterServices;
}

export function OtherPcPrinterForm(props: OtherPcPrinterFormProps) {
  const { device, submitLabel, onSaved, onCancel, secondary, billOnlyOption = false, services = realServices } = props;
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const deviceId = device.id;
  const load = useMemo(() => {
    if (ctx === null) return null;
    return async () => {
      const row = await services.readDevice(ctx, deviceId);
      if (row === null || row.deletedAt !== null) throw new Error('device row not found');
      return { values: valuesOf(row) };
    };
  }, [ctx, deviceId, services]);
  const form = usePrinterForm(load);

  if (form.loadError !== null) return <FormError text={form.loadError} />;
  if (form.loaded === null) return <LoadingLine />;
  const { values } = form.loaded;

  const save = () =>
    void form.run('save', async () => {
      const { ctx: signedCtx, user } = requireSignedIn();
      await services.updateDevicePrinter(signedCtx, user, deviceId, printerInput(values, billOnlyOption));
      await onSaved?.();
    });

  return (
    <PrinterFields
      form={form}
      values={values}
      choices={null}
      hint={t('printer.remoteHint', { deviceName: device.name })}
      billOnlyOption={billOnlyOption}
      submitLabel={submitLabel}
      secondary={secondary}
      onCancel={onCancel}
      onSubmit={save}
    />
  );
}
