// Reading the bill editor's line form: the checks "Add line" runs, each giving its message at
// its own field, and the numbers the live preview needs. Pure; the caller passes the lookup.
import { parsePercentBps, parseRupees } from '../../kit/format';
import { expiryOfMonth } from '../../stock';
import type { LineFormText } from './line_form';

type Lookup = (key: string) => string;

/** Where a message shows: the line input's field names, with the expiry split in two. */
export type LineFormErrors = Partial<
  Record<'productId' | 'unitId' | 'batchNo' | 'expiryMonth' | 'expiryYear' | 'qty' | 'bonusQty' | 'tradePrice' | 'discountBps' | 'tax' | 'mrp', string>
>;

/** What "Add line" sends when every check passes (the service's own input still validates it). */
export interface LineFormValues {
  productId: string;
  unitId: string;
  batchNo: string;
  expiry: number;
  qty: number;
  bonusQty: number;
  tradePrice: number;
  discountBps: number;
  tax: number;
  mrp: number;
}

const PLAIN_NUMBER = /^-?\d+(\.\d+)?$/;

/** A typed count ("12", " 3 "), `blank` when empty; NaN when it is not a plain number. */
export function readCount(text: string, blank = Number.NaN): number {
  const trimmed = text.trim();
  if (trimmed === '') return blank;
  return PLAIN_NUMBER.test(trimmed) ? Number(trimmed) : Number.NaN;
}

const isWholeAtLeast = (value: number, least: number) => Number.isSafeInteger(value) && value >= least;

/** The four-digit year of a typed expiry year: "27" is 2027, "2031" is 2031; NaN otherwise. */
export function expiryYearOf(text: string): number {
  const trimmed = text.trim();
  if (/^\d{2}$/.test(trimmed)) return 2000 + Number(trimmed);
  if (/^\d{4}$/.test(trimmed)) {
    const year = Number(trimmed);
    return year >= 2000 && year <= 2999 ? year : Number.NaN;
  }
  return Number.NaN;
}

/** The month 1 to 12 of a typed expiry month; NaN otherwise. */
export function expiryMonthOf(text: string): number {
  const month = readCount(text);
  return isWholeAtLeast(month, 1) && month <= 12 ? month : Number.NaN;
}

/** Paisa of a typed rupee amount, `blank` when empty; NaN when unreadable or negative. */
function readAmount(text: string, blank = Number.NaN): number {
  const paisa = text.trim() === '' ? blank : parseRupees(text);
  return Number.isFinite(paisa) && paisa >= 0 ? paisa : Number.NaN;
}

/** Basis points of a typed discount percent, a blank one being 0; NaN outside 0 to 100 %. */
function readDiscountBps(text: string): number {
  const bps = parsePercentBps(text.trim() === '' ? '0' : text);
  return Number.isSafeInteger(bps) && bps >= 0 && bps <= 10_000 ? bps : Number.NaN;
}

/** The priced part of the line as numbers, NaN where a field does not read. */
export interface LineFormNumbers {
  qty: number;
  bonusQty: number;
  tradePrice: number;
  discountBps: number;
  tax: number;
  mrp: number;
}

export function lineFormNumbers(form: LineFormText): LineFormNumbers {
  const qty = readCount(form.qty);
  const bonusQty = readCount(form.bonusQty, 0);
  return {
    qty: isWholeAtLeast(qty, 1) ? qty : Number.NaN,
    bonusQty: isWholeAtLeast(bonusQty, 0) ? bonusQty : Number.NaN,
    tradePrice: readAmount(form.tradePrice),
    discountBps: readDiscountBps(form.discount),
    tax: readAmount(form.tax, 0),
    mrp: readAmount(form.mrp),
  };
}

export type LineFormReading = { ok: true; values: LineFormValues } | { ok: false; errors: LineFormErrors };

/** Every check of "Add line" at once; the values only when none failed. */
export function readLineForm(form: LineFormText, productId: string | null, unitId: string | null, t: Lookup): LineFormReading {
  const n = lineFormNumbers(form);
  const month = expiryMonthOf(form.expiryMonth);
  const year = expiryYearOf(form.expiryYear);
  const errors: LineFormErrors = {};
  const amount = t('purchases.editor.checks.amount');
  if (productId === null || unitId === null) errors.productId = t('purchases.editor.checks.product');
  if (form.batchNo.trim() === '') errors.batchNo = t('purchases.editor.checks.batchNo');
  if (Number.isNaN(month)) errors.expiryMonth = t('purchases.editor.checks.month');
  if (Number.isNaN(year)) errors.expiryYear = t('purchases.editor.checks.year');
  if (Number.isNaN(n.qty)) errors.qty = t('purchases.editor.checks.qty');
  if (Number.isNaN(n.bonusQty)) errors.bonusQty = t('purchases.editor.checks.bonus');
  if (Number.isNaN(n.tradePrice)) errors.tradePrice = amount;
  if (Number.isNaN(n.discountBps)) errors.discountBps = t('purchases.editor.checks.discount');
  if (Number.isNaN(n.tax)) errors.tax = amount;
  if (Number.isNaN(n.mrp)) errors.mrp = amount;
  if (Object.keys(errors).length > 0 || productId === null || unitId === null) return { ok: false, errors };
  return {
    ok: true,
    values: { productId, unitId, batchNo: form.batchNo.trim(), expiry: expiryOfMonth(month, year), ...n },
  };
}
