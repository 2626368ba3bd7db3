// This PC's receipt printer: the installed printers to choose from (a typed name when the listing
// finds none or fails), a test slip and the drawer kick sent to the named printer, and a save
// whose answer becomes the application store's store settings, as the load's settings do.
import { useMemo, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands, type DomainContext } from '../../data';
import { drawerKickBytes } from '../../sell';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { loadStoreSettings, type StoreSettings } from '../../kit/store/store_settings';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { saveThisPcPrinter } from '../settings_services';
import { PrinterFields } from './PrinterFields';
import { OPEN_DRAWER_DOCUMENT, TEST_PRINT_DOCUMENT, testSlipBytes } from './slip_bytes';
import { printerInput, usePrinterForm, valuesOf } from './use_printer_form';

export interface ThisPcPrinterServices {
  loadStoreSettings(ctx: DomainContext): Promise<StoreSettings>;
  listPrinters(): Promise<unknown>;
  printRaw(printer: string, document: string, bytes: Uint8Array): Promise<unknown>;
  saveThisPcPrinter: typeof saveThisPcPrinter;
}

const realServices: ThisPcPrinterServices = {
  loadStoreSettings,
  listPrinters: nativeCommands.listPrinters,
  printRaw: nativeCommands.printRaw,
  saveThisPcPrinter,
};

interface PrinterSource {
  kind: 'listed' | 'typed';
  printers: string[];
  /** Why the list is empty: the listing's failure text, or null when none are installed. */
  listError: string | null;
}

async function listThisPcPrinters(listPrinters: ThisPcPrinterServices['listPrinters'], t: Lookup): Promise<PrinterSource> {
  try {
    const printers = await listPrinters();
    const names = Array.isArray(printers) ? printers.filter((p) => typeof p === 'string' && p !== '') : [];
    return { kind: names.length > 0 ? 'listed' : 'typed', printers: names, listError: null };
  } catch (e) {
    return { kind: 'typed', printers: [], listError: errorMessage(e, t) };
  }
}

export interface ThisPcPrinterFormProps {
  submitLabel: string;
  onSaved?(): void | Promise<void>;
  onCancel?(): void;
  hideOpenDrawer?: boolean;
  secondary?: ReactNode;
  billOnlyOption?: boolean;
  services?: ThisPcPrinterServices;
}

export function ThisPcPrinterForm(props: ThisPcPrinterFormProps) {
  const { submitLabel, onSaved, onCancel, hideOpenDrawer = false, secondary, billOnlyOption = false, services = realServices } = props;
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const load = useMemo(() => {
    if (ctx === null) return null;
    return async () => {
      const [settings, source] = await Promise.all([services.loadStoreSettings(ctx), listThisPcPrinters(services.listPrinters, t)]);
      appStore.getState().setStore(settings);
      const values = valuesOf(settings);
      if (values.printerName === '' && source.printers.length > 0) values.printerName = source.printers[0];
      return { values, source };
    };
  }, [ctx, services, t]);
  const form = usePrinterForm(load);

  if (form.loadError !== null) return <FormError text={form.loadError} />;
  if (form.loaded === null) return <LoadingLine />;
  const { values, source } = form.loaded;
  const { busy, run } = form;
  const name = values.printerName.trim();

  const testPrint = () =>
    run('test', async () => {
      const bytes = testSlipBytes(
        { title: t('printer.testTitle'), printerLabel: t('printer.printer'), paperLabel: t('printer.paper'), footer: t('printer.testFooter') },
        name,
        Number(values.paperWidth),
        values.cashDrawer,
      );
      await services.printRaw(name, TEST_PRINT_DOCUMENT, bytes);
      toast.success(t('printer.testSent'));
    });

  const openDrawer = () =>
    run('drawer', async () => {
      await services.printRaw(name, OPEN_DRAWER_DOCUMENT, drawerKickBytes());
    });

  const save = () =>
    void run('save', async () => {
      const { ctx: signedCtx, user } = requireSignedIn();
      appStore.getState().setStore(await services.saveThisPcPrinter(signedCtx, user, printerInput(values, billOnlyOption)));
      await onSaved?.();
    });

  const listed = source.kind === 'listed';
  // A stored printer that is no longer installed stays choosable rather than silently lost.
  const kept = listed && name !== '' && !source.printers.includes(values.printerName);
  return (
    <PrinterFields
      form={form}
      values={values}
      choices={listed ? (kept ? [values.printerName, ...source.printers] : source.printers) : null}
      hint={listed ? undefined : (source.listError ?? t('printer.noneFound'))}
      nameButton={
        <Button variant="secondary" disabled={name === '' || busy !== null} loading={busy === 'test'} onClick={() => void testPrint()}>
          {t('printer.test')}
        </Button>
      }
      drawerButton={
        values.cashDrawer && name !== '' && !hideOpenDrawer ? (
          <Button variant="secondary" size="sm" disabled={busy !== null} loading={busy === 'drawer'} onClick={() => void openDrawer()}>
            {t('printer.openDrawer')}
          </Button>
        ) : null
      }
      billOnlyOption={billOnlyOption}
      submitLabel={submitLabel}
      secondary={secondary}
      onCancel={onCancel}
      onSubmit={save}
    />
  );
}
