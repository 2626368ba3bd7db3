// What both printer forms share: the values as the fields hold them, what a save sends, and the
// form's state (the loaded values, the load's failure, the fields' and the form's errors, and the
// button that is running). Every button runs through `run`, so its failure shows the same way.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import type { DevicePrinterInput } from '../../devices';
import { placeFailure } from '../../kit/forms/form_failure';
import { useLookup } from '../../kit/translate/use_lookup';

export type Width = '80' | '58';

export interface PrinterValues {
  printerName: string;
  paperWidth: Width;
  cashDrawer: boolean;
  autoPrint: boolean;
  billOnly: boolean;
}

export type PrinterAction = 'save' | 'test' | 'drawer';

// The fields that show their own message; any other rule's message shows under the form.
const FIELDS = ['printerName', 'billOnly'];

export function valuesOf(row: { printerName: string; paperWidth: number; cashDrawer: boolean; autoPrint: boolean; billOnly: boolean }): PrinterValues {
  return {
    printerName: row.printerName,
    paperWidth: row.paperWidth === 58 ? '58' : '80',
    cashDrawer: row.cashDrawer,
    autoPrint: row.autoPrint,
    billOnly: row.billOnly,
  };
}

export function printerInput(values: PrinterValues, billOnlyOption: boolean): DevicePrinterInput {
  return {
    printerName: values.printerName,
    paperWidth: values.paperWidth === '58' ? (58 as const) : (80 as const),
    cashDrawer: values.cashDrawer,
    autoPrint: values.autoPrint,
    // Left out unless offered, so a save from elsewhere never changes it.
    ...(billOnlyOption ? { billOnly: values.billOnly } : {}),
  };
}

/** The part of the state the fields show and change. */
export interface PrinterFormControls {
  fieldErrors: Record<string, string>;
  formError: string | null;
  busy: PrinterAction | null;
  set<K extends keyof PrinterValues>(key: K, value: PrinterValues[K]): void;
  run(what: PrinterAction, action: () => Promise<void>): Promise<void>;
}

export interface PrinterFormState<L extends { values: PrinterValues }> extends PrinterFormControls {
  loaded: L | null;
  loadError: string | null;
}

/** `load` reads what the form edits, null while there is no context; a new `load` reads again. */
export function usePrinterForm<L extends { values: PrinterValues }>(load: (() => Promise<L>) | null): PrinterFormState<L> {
  const t = useLookup();
  const [loaded, setLoaded] = useState<L | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState<PrinterAction | null>(null);

  useEffect(() => {
    if (load === null) return;
    let gone = false;
    load().then(
      (l) => !gone && setLoaded(l),
      (e: unknown) => !gone && setLoadError(errorMessage(e, t)),
    );
    return () => {
      gone = true;
    };
  }, [load, t]);

  const set = <K extends keyof PrinterValues>(key: K, value: PrinterValues[K]) => {
    setLoaded((l) => (l === null ? l : { ...l, values: { ...l.values, [key]: value } }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const run = async (what: PrinterAction, action: () => Promise<void>) => {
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

  return { loaded, loadError, fieldErrors, formError, busy, set, run };
}
