// A PC's receipt printer: which printer, paper width, cash drawer, printing after each sale and,
// where offered, whether the PC only makes bills. It edits this PC (its printers are listed and
// can be tried with a test slip) or, given another PC's row, that PC by name only. Used by the
// printer page, the set-up wizard and My preferences; it reads the context and the session
// from the AppStore.
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands } from '../../data';
import { drawerKickBytes } from '../../sell';
import { readDevice, updateDevicePrinter, type DeviceRow } from '../../devices';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { saveThisPcPrinter } from '../settings_services';
import { placeFailure } from '../../kit/forms/form_failure';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { OPEN_DRAWER_DOCUMENT, paperWidthText, TEST_PRINT_DOCUMENT, testSlipBytes } from './slip_bytes';

export interface PrinterFormProps {
  submitLabel: string;
  onSaved?(): void | Promise<void>;
  onCancel?(): void;
  /** "Open drawer now" (off in My preferences). */
  showDrawerButton?: boolean;
  /** Extra buttons beside the submit button (the wizard's "Back" and "Skip for now"). */
  actions?: ReactNode;
  /** Offers "This PC only makes bills" (never on a counter, nor to a user who may not change it). */
  billOnlyOption?: boolean;
  /** Another PC's row to edit instead of this PC's printer. */
  device?: DeviceRow;
}

type Width = '80' | '58';

interface Values {
  printerName: string;
  paperWidth: Width;
  cashDrawer: boolean;
  autoPrint: boolean;
  billOnly: boolean;
}

interface PrinterSource {
  kind: 'listed' | 'typed';
  printers: string[];
  /** Why the list is empty: the listing's failure text, or null when none are installed. */
  listError: string | null;
}

interface Loaded {
  values: Values;
  source: PrinterSource;
}

// The fields that show their own message; any other rule's message shows under the form.
const FIELDS = ['printerName', 'billOnly'];

function valuesOf(row: { printerName: string; paperWidth: number; cashDrawer: boolean; autoPrint: boolean; billOnly: boolean }): Values {
  return {
    printerName: row.printerName,
    paperWidth: row.paperWidth === 58 ? '58' : '80',
    cashDrawer: row.cashDrawer,
    autoPrint: row.autoPrint,
    billOnly: row.billOnly,
  };
}

async function listThisPcPrinters(t: ReturnType<typeof useLookup>): Promise<PrinterSource> {
  try {
    const printers = await nativeCommands.listPrinters();
    const names = Array.isArray(printers) ? printers.filter((p) => typeof p === 'string' && p !== '') : [];
    return { kind: names.length > 0 ? 'listed' : 'typed', printers: names, listError: null };
  } catch (e) {
    return { kind: 'typed', printers: [], listError: errorMessage(e, t) };
  }
}

export function PrinterForm({
  submitLabel,
  onSaved,
  onCancel,
  showDrawerButton = true,
  actions,
  billOnlyOption = false,
  device,
}: PrinterFormProps) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const remote = device !== undefined && ctx !== null && device.id !== ctx.deviceId ? device : null;
  const remoteId = remote?.id ?? null;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'save' | 'test' | 'drawer' | null>(null);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    const load = async (): Promise<Loaded> => {
      if (remoteId !== null) {
        const row = await readDevice(ctx, remoteId);
        if (row === null || row.deletedAt !== null) throw new Error('device row not found');
        return { values: valuesOf(row), source: { kind: 'typed', printers: [], listError: null } };
      }
      const [settings, source] = await Promise.all([loadStoreSettings(ctx), listThisPcPrinters(t)]);
      appStore.getState().setStore(settings);
      const values = valuesOf(settings);
      if (values.printerName === '' && source.printers.length > 0) values.printerName = source.printers[0];
      return { values, source };
    };
    load().then(
      (l) => !gone && setLoaded(l),
      (e: unknown) => !gone && setLoadError(errorMessage(e, t)),
    );
    return () => {
      gone = true;
    };
  }, [ctx, remoteId, t]);

  if (loadError !== null) return <FormError text={loadError} />;
  if (loaded === null) return <LoadingLine />;
  const { values, source } = loaded;
  const name = values.printerName.trim();

  const set = <K extends keyof Values>(key: K, value: Values[K]) => {
    setLoaded((l) => (l === null ? l : { ...l, values: { ...l.values, [key]: value } }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const run = async (what: 'save' | 'test' | 'drawer', action: () => Promise<void>) => {
    setBusy(what);
    setFormError(null);
    if (what === 'save') setFieldErrors({});
    try {
      await action();
    } catch (e) {
      const placed = placeFailure(e, FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setBusy(null);
    }
  };

  const testPrint = () =>
    run('test', async () => {
      const bytes = testSlipBytes(
        { title: t('printer.testTitle'), printerLabel: t('printer.printer'), paperLabel: t('printer.paper'), footer: t('printer.testFooter') },
        name,
        Number(values.paperWidth),
        values.cashDrawer,
      );
      await nativeCommands.printRaw(name, TEST_PRINT_DOCUMENT, bytes);
      toast.success(t('printer.testSent'));
    });

  const openDrawer = () =>
    run('drawer', async () => {
      await nativeCommands.printRaw(name, OPEN_DRAWER_DOCUMENT, drawerKickBytes());
    });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run('save', async () => {
      const { ctx: signedCtx, user } = requireSignedIn();
      const input = {
        printerName: values.printerName,
        paperWidth: values.paperWidth === '58' ? (58 as const) : (80 as const),
        cashDrawer: values.cashDrawer,
        autoPrint: values.autoPrint,
        // Left out unless offered, so a save from elsewhere never changes it.
        ...(billOnlyOption ? { billOnly: values.billOnly } : {}),
      };
      if (remote !== null) {
        await updateDevicePrinter(signedCtx, user, remote.id, input);
      } else {
        appStore.getState().setStore(await saveThisPcPrinter(signedCtx, user, input));
      }
      await onSaved?.();
    });
  };

  const nameError = fieldErrors.printerName;
  const nameProps = {
    id: 'printer-name',
    value: values.printerName,
    'aria-invalid': nameError !== undefined,
    'aria-describedby': nameError !== undefined ? fieldErrorId('printer-name') : undefined,
  };
  const listed = source.kind === 'listed';
  // A stored printer that is no longer installed stays choosable rather than silently lost.
  const options = listed && name !== '' && !source.printers.includes(values.printerName) ? [values.printerName, ...source.printers] : source.printers;
  const hint = remote !== null ? t('printer.remoteHint', { deviceName: remote.name }) : listed ? undefined : (source.listError ?? t('printer.noneFound'));

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <Field id="printer-name" label={t('printer.printer')} hint={hint} error={nameError}>
        <div className="flex gap-2">
          {listed ? (
            <SelectBox {...nameProps} className="flex-1" onChange={(e) => set('printerName', e.target.value)}>
              <option value="">{t('printer.none')}</option>
              {options.map((p) => (
                <option key={p} value={p}>
                  {p}
                </option>
              ))}
            </SelectBox>
          ) : (
            <TextInput {...nameProps} placeholder={t('printer.namePlaceholder')} onChange={(e) => set('printerName', e.target.value)} />
          )}
          {remote === null ? (
            <Button variant="secondary" disabled={name === '' || busy !== null} loading={busy === 'test'} onClick={() => void testPrint()}>
              {t('printer.test')}
            </Button>
          ) : null}
        </div>
      </Field>
      <Field id="printer-paper" label={t('printer.paper')}>
        <SegmentedTabs<Width>
          label={t('printer.paper')}
          items={[
            { value: '80', label: paperWidthText(80) },
            { value: '58', label: paperWidthText(58) },
          ]}
          value={values.paperWidth}
          onValueChange={(w) => set('paperWidth', w)}
          className="self-start"
        />
      </Field>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <CheckboxField
          id="printer-drawer"
          checked={values.cashDrawer}
          onCheckedChange={(v) => set('cashDrawer', v)}
          label={t('printer.drawer')}
          description={t('printer.drawerHint')}
        />
        {values.cashDrawer && name !== '' && remote === null && showDrawerButton ? (
          <Button variant="secondary" size="sm" disabled={busy !== null} loading={busy === 'drawer'} onClick={() => void openDrawer()}>
            {t('printer.openDrawer')}
          </Button>
        ) : null}
      </div>
      <CheckboxField
        id="printer-auto"
        checked={values.autoPrint}
        onCheckedChange={(v) => set('autoPrint', v)}
        label={t('printer.autoPrint')}
        description={t('printer.autoPrintHint')}
      />
      {billOnlyOption ? (
        <div className="flex flex-col gap-1">
          <CheckboxField
            id="printer-bill-only"
            checked={values.billOnly}
            onCheckedChange={(v) => set('billOnly', v)}
            label={t('printer.billOnly')}
            description={t('printer.billOnlyHint')}
          />
          {fieldErrors.billOnly !== undefined ? (
            <p role="alert" className="text-xs text-danger">
              {fieldErrors.billOnly}
            </p>
          ) : null}
        </div>
      ) : null}
      <FormError text={formError} />
      <div className="flex items-center justify-end gap-2">
        {actions}
        {onCancel !== undefined ? (
          <Button variant="secondary" onClick={onCancel}>
            {t('common.cancel')}
          </Button>
        ) : null}
        <Button type="submit" loading={busy === 'save'} disabled={busy !== null && busy !== 'save'}>
          {submitLabel}
        </Button>
      </div>
    </form>
  );
}
