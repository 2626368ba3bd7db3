// The quick receive dialog's fields as typed, read into what quickReceive takes. The checks
// here are the ones the dialog makes before anything is sent; their answers are text keys.
import { parseRupees } from '../../kit/format/money';
import { expiryOfMonth } from '../../stock';
import type { QuickReceiveInput } from './quick_receive_input';

export interface QuickReceiveForm {
  batchNo: string;
  /** MM */
  month: string;
  /** YY, read as 2000 + YY. */
  year: string;
  qty: string;
  unitId: string;
  /** Rupees per chosen unit; commas allowed. */
  mrp: string;
  /** Rupees per chosen unit, or empty. */
  tradePrice: string;
}

export type QuickReceiveField = 'batchNo' | 'expiry' | 'qty' | 'unitId' | 'mrp' | 'tradePrice';

export type QuickReceiveReading =
  | { ok: true; input: QuickReceiveInput }
  | { ok: false; errors: Partial<Record<QuickReceiveField, string>> };

const ENTER_AMOUNT = 'sell.quickReceive.errors.amount';

function wholeOf(text: string): number {
  return /^\d+$/.test(text.trim()) ? Number(text.trim()) : Number.NaN;
}

export function readQuickReceiveForm(productId: string, form: QuickReceiveForm): QuickReceiveReading {
  const errors: Partial<Record<QuickReceiveField, string>> = {};
  if (form.batchNo.trim() === '') errors.batchNo = 'sell.quickReceive.errors.batchNo';
  const month = wholeOf(form.month);
  const yy = form.year.trim().length <= 2 ? wholeOf(form.year) : Number.NaN;
  const year = 2000 + yy;
  if (!(month >= 1 && month <= 12 && year >= 2000 && year <= 2100)) errors.expiry = 'sell.quickReceive.errors.expiry';
  const qty = wholeOf(form.qty);
  if (!(qty >= 1)) errors.qty = 'sell.quickReceive.errors.qty';
  const mrp = parseRupees(form.mrp);
  if (Number.isNaN(mrp)) errors.mrp = ENTER_AMOUNT;
  const tradePrice = form.tradePrice.trim() === '' ? null : parseRupees(form.tradePrice);
  if (Number.isNaN(tradePrice)) errors.tradePrice = ENTER_AMOUNT;
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return {
    ok: true,
    input: { productId, unitId: form.unitId, batchNo: form.batchNo, expiry: expiryOfMonth(month, year), qty, mrp, tradePrice },
  };
}

/** True when the expiry lies before the first day of now's month, in UTC: such a batch can never be sold. */
export function isPastMonth(expiry: number, now: number): boolean {
  const today = new Date(now);
  return expiry < Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), 1);
}
