// One row of opening stock as the import takes it, from the spreadsheet or the bulk-add form:
// the product and its units, the batch and its prices. A row is told only its first problem,
// in the order the fields are listed here, so the shop fixes one thing at a time. Pure.
import { z } from 'zod';

import { expiryInput } from '../expiry_input';
import { MAX_STOCK_QTY } from '../stock_limits';

const required = (message: string) =>
  z.string({ required_error: message, invalid_type_error: message }).trim().min(1, message);

const optional = (max: number, tooLong: string) => z.string().trim().max(max, tooLong).default('');

interface WholeTexts {
  notANumber: string;
  notWhole: string;
  tooSmall: string;
  tooLarge: string;
}

const whole = (min: number, max: number, texts: WholeTexts) =>
  z
    .number({ required_error: texts.notANumber, invalid_type_error: texts.notANumber })
    .int(texts.notWhole)
    .min(min, texts.tooSmall)
    .max(max, texts.tooLarge);

const MAX_PRICE_PAISA = 1_000_000_000;

/** Paisa: one text for anything but a whole amount of 0 or more. */
const paisa = (invalid: string, tooLarge: string) =>
  z.number({ required_error: invalid, invalid_type_error: invalid }).int(invalid).min(0, invalid).max(MAX_PRICE_PAISA, tooLarge);

export const OpeningStockRow = z.object({
  productName: required('Enter a product name'),
  baseUnitName: required('Enter a base unit name'),
  packUnitName: required('Enter the strip or box name'),
  packSize: whole(1, 10_000, {
    notANumber: 'Enter how many are in one strip or box, as a whole number',
    notWhole: 'How many are in one strip or box must be a whole number',
    tooSmall: 'A strip or box holds at least 1',
    tooLarge: 'A strip or box holds at most 10,000',
  }),
  boxUnitName: optional(60, 'Box name is too long'),
  boxSize: whole(0, 10_000, {
    notANumber: 'Enter the box size as a whole number',
    notWhole: 'Box size must be a whole number',
    tooSmall: 'Box size must be at least 0',
    tooLarge: 'Box size must be at most 10,000',
  }).default(0),
  unitName: optional(60, 'Unit name is too long'),
  dosageForm: optional(120, 'Dosage form is too long'),
  manufacturerName: optional(120, 'Manufacturer name is too long'),
  batchNo: required('Enter a batch number').transform((batchNo) => batchNo.toUpperCase()),
  expiry: expiryInput,
  qty: whole(1, 1_000_000, {
    notANumber: 'Enter the quantity as a whole number',
    notWhole: 'Quantity must be a whole number',
    tooSmall: 'Quantity must be at least 1',
    tooLarge: 'Quantity must be at most 1,000,000 units',
  }),
  mrpPerPack: paisa('Enter a valid MRP', 'MRP must be at most Rs 10,000,000'),
  tradePricePerPack: paisa('Enter a valid trade price', 'Trade price must be at most Rs 10,000,000').nullish().transform((price) => price ?? null),
});

export type OpeningStockRowInput = z.input<typeof OpeningStockRow>;
export type OpeningStockRow = z.output<typeof OpeningStockRow>;

export type OpeningStockRowCheck = { ok: true; row: OpeningStockRow } | { ok: false; message: string };

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The strip is no unit of its own: it has the base unit's name, or holds one piece. */
export function isSingleStrip(row: Pick<OpeningStockRow, 'packUnitName' | 'baseUnitName' | 'packSize'>): boolean {
  return same(row.packUnitName, row.baseUnitName) || row.packSize === 1;
}

/** Base units in one strip: 1 when the strip is the base unit. */
export function stripSizeOf(row: Pick<OpeningStockRow, 'packUnitName' | 'baseUnitName' | 'packSize'>): number {
  return isSingleStrip(row) ? 1 : row.packSize;
}

/** A box is given when it has a name and holds at least one strip. */
export function hasBox(row: Pick<OpeningStockRow, 'boxUnitName' | 'boxSize'>): boolean {
  return row.boxUnitName !== '' && row.boxSize >= 1;
}

/** Base units in one of the unit the quantity counts (empty unit name: the strip). */
export function countedSize(row: OpeningStockRow): number {
  const counted = row.unitName === '' ? row.packUnitName : row.unitName;
  if (hasBox(row) && same(counted, row.boxUnitName)) return stripSizeOf(row) * row.boxSize;
  if (same(counted, row.baseUnitName)) return 1;
  return stripSizeOf(row);
}

const TOO_MUCH_STOCK = 'Quantity × unit size is more stock than the app can handle in one row';

/** The row with its defaults and upper-cased batch number, or its first problem. */
export function checkOpeningStockRow(raw: OpeningStockRowInput): OpeningStockRowCheck {
  const parsed = OpeningStockRow.safeParse(raw);
  if (!parsed.success) return { ok: false, message: parsed.error.issues[0]?.message ?? 'Invalid row' };
  const row = parsed.data;
  if (row.qty * countedSize(row) > MAX_STOCK_QTY) return { ok: false, message: TOO_MUCH_STOCK };
  return { ok: true, row };
}
