// The wizard's preferences form: its starting values from the store, its own checks (numbers
// where numbers are asked, the tax as a percent), and the conversion to what the store's
// preference rules take, where the rest is checked on saving.
import type { FieldErrors } from '../../data';
import { DEFAULT_AUTO_LOCK_MINUTES } from '../../auth';
import type { StoreSettings } from '../../kit/store/store_settings';
import { DEFAULT_INVOICE_PREFIX } from '../../settings/lazy';

import { percentToBps } from '../../kit/format/percent';

export { invoiceExample } from '../../settings/lazy';
export { percentToBps };

export interface PreferencesFormValues {
  expiryAlertDays: string;
  defaultTaxPercent: string;
  invoicePrefix: string;
  autoLockMinutes: string;
}

export interface PreferencesToSave {
  expiryAlertDays: number;
  defaultTaxBps: number;
  invoicePrefix: string;
  autoLockMinutes: number;
}

export function initialPreferences(store: Partial<StoreSettings> | null): PreferencesFormValues {
  return {
    expiryAlertDays: String(store?.expiryAlertDays ?? 90),
    defaultTaxPercent: String((store?.defaultTaxBps ?? 0) / 100),
    invoicePrefix: store?.invoicePrefix ?? DEFAULT_INVOICE_PREFIX,
    autoLockMinutes: String(store?.autoLockMinutes ?? DEFAULT_AUTO_LOCK_MINUTES),
  };
}

const NUMBER = /^-?(\d+(\.\d*)?|\.\d+)$/;

function numberOf(text: string): number | null {
  const trimmed = text.trim();
  return NUMBER.test(trimmed) ? Number(trimmed) : null;
}

/** The form's own checks; the values to save, or the texts for its fields. */
export function readPreferencesForm(
  values: PreferencesFormValues,
): { ok: true; value: PreferencesToSave } | { ok: false; fieldErrors: FieldErrors } {
  const fieldErrors: FieldErrors = {};
  const days = numberOf(values.expiryAlertDays);
  const tax = numberOf(values.defaultTaxPercent);
  const minutes = numberOf(values.autoLockMinutes);
  if (days === null) fieldErrors.expiryAlertDays = ['Enter a number'];
  else if (!Number.isInteger(days)) fieldErrors.expiryAlertDays = ['Enter a whole number'];
  if (tax === null || tax < 0 || tax > 100) fieldErrors.defaultTaxPercent = ['Enter a number'];
  if (minutes === null) fieldErrors.autoLockMinutes = ['Enter a number'];
  else if (!Number.isInteger(minutes)) fieldErrors.autoLockMinutes = ['Enter whole minutes'];
  if (Object.keys(fieldErrors).length > 0 || days === null || tax === null || minutes === null) {
    return { ok: false, fieldErrors };
  }
  return {
    ok: true,
    value: { expiryAlertDays: days, defaultTaxBps: percentToBps(tax), invoicePrefix: values.invoicePrefix, autoLockMinutes: minutes },
  };
}
