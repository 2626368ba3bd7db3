// The rows of "Bulk add stock" as plain values: a row's units, its checks, the prices it implies
// per unit, and the opening-stock row it becomes. Screens hold rows as typed text; nothing here
// touches the database.
import { parseRupees } from '../../kit/format';
import { expiryOfMonth } from '../../stock';

export interface BulkRow {
  key: string;
  productText: string;
  /** The store product picked for the row, or null for text typed freely. */
  productId: string | null;
  dosageForm: string;
  manufacturerName: string;
  baseUnit: string;
  stripUnit: string;
  stripSize: string;
  boxUnit: string;
  boxSize: string;
  batchNo: string;
  month: string;
  year: string;
  qty: string;
  /** The unit the quantity and prices are per; "" for the largest. */
  countedUnit: string;
  mrp: string;
  tradePrice: string;
}

export type BulkField = Exclude<keyof BulkRow, 'key' | 'productId'>;

export interface RowUnit {
  name: string;
  factor: number;
}

/** The row the import is given: the same fields as a row of the opening-stock sheet. */
export interface BulkImportRow {
  productName: string;
  baseUnitName: string;
  packUnitName: string;
  packSize: number;
  boxUnitName: string;
  boxSize: number;
  unitName: string;
  dosageForm: string;
  manufacturerName: string;
  batchNo: string;
  expiry: number;
  qty: number;
  mrpPerPack: number;
  tradePricePerPack: number | null;
}

let keys = 0;

export function emptyBulkRow(): BulkRow {
  return {
    key: `row-${++keys}`,
    productText: '',
    productId: null,
    dosageForm: '',
    manufacturerName: '',
    baseUnit: 'tablet',
    stripUnit: 'strip',
    stripSize: '',
    boxUnit: 'box',
    boxSize: '',
    batchNo: '',
    month: '',
    year: '',
    qty: '',
    countedUnit: '',
    mrp: '',
    tradePrice: '',
  };
}

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** A typed whole number, or NaN. */
function wholeNumber(text: string): number {
  const trimmed = text.trim();
  return /^\d+$/.test(trimmed) ? Number(trimmed) : Number.NaN;
}

function stripNamed(row: BulkRow): boolean {
  return row.stripUnit.trim() !== '' && !same(row.stripUnit, row.baseUnit);
}

function boxNamed(row: BulkRow): boolean {
  return row.boxUnit.trim() !== '' && !same(row.boxUnit, row.baseUnit) && !same(row.boxUnit, row.stripUnit);
}

/** The row's units, smallest first: the base; a strip of 2 or more; a box of 1 or more strips. */
export function rowUnits(row: BulkRow): RowUnit[] {
  const units: RowUnit[] = [{ name: row.baseUnit.trim(), factor: 1 }];
  const stripSize = wholeNumber(row.stripSize);
  if (!stripNamed(row) || !(stripSize >= 2)) return units;
  units.push({ name: row.stripUnit.trim(), factor: stripSize });
  const boxSize = wholeNumber(row.boxSize);
  if (boxNamed(row) && boxSize >= 1) units.push({ name: row.boxUnit.trim(), factor: stripSize * boxSize });
  return units;
}

/** The unit counted: the one chosen, else the largest; null when the choice is not a unit of the row. */
export function countedUnit(row: BulkRow): RowUnit | null {
  const units = rowUnits(row);
  if (row.countedUnit === '') return units[units.length - 1];
  return units.find((unit) => unit.name === row.countedUnit) ?? null;
}

/** Month and year as typed ("2"/"27" or "02"/"2027") to the batch expiry, or null. */
export function typedExpiry(month: string, year: string): number | null {
  const m = wholeNumber(month);
  let y = wholeNumber(year);
  if (year.trim().length <= 2) y += 2000;
  if (!(m >= 1 && m <= 12) || !(y >= 2000 && y <= 2100)) return null;
  return expiryOfMonth(m, y);
}

/**
 * The row's mistakes as catalogue keys by field. Empty required fields count only once the
 * user has tried to save (`tried`); wrong values count at once.
 */
export function rowProblems(row: BulkRow, tried: boolean): Partial<Record<BulkField, string>> {
  const problems: Partial<Record<BulkField, string>> = {};
  const check = (field: BulkField, empty: boolean, wrong: boolean, key: string) => {
    if ((empty && tried) || (!empty && wrong)) problems[field] ??= `inventory.bulk.${key}`;
  };
  const blank = (text: string) => text.trim() === '';
  check('productText', blank(row.productText), false, 'enterProduct');
  check('baseUnit', blank(row.baseUnit), false, 'enterBaseUnit');
  if (stripNamed(row)) check('stripSize', blank(row.stripSize), !(wholeNumber(row.stripSize) >= 1), 'enterStripSize');
  if (boxNamed(row)) {
    const strip = stripNamed(row);
    check('boxUnit', false, !strip, 'boxNeedsStrip');
    if (strip) check('boxSize', blank(row.boxSize), !(wholeNumber(row.boxSize) >= 1), 'enterBoxSize');
  }
  check('countedUnit', false, countedUnit(row) === null, 'chooseUnit');
  check('batchNo', blank(row.batchNo), false, 'enterBatch');
  const expiryEmpty = blank(row.month) && blank(row.year);
  check('month', expiryEmpty, blank(row.month) || blank(row.year) || typedExpiry(row.month, row.year) === null, 'validExpiry');
  check('qty', blank(row.qty), !(wholeNumber(row.qty) >= 1), 'wholeQty');
  check('mrp', blank(row.mrp), !(parseRupees(row.mrp) >= 0), 'validAmount');
  if (!blank(row.tradePrice)) check('tradePrice', false, !(parseRupees(row.tradePrice) >= 0), 'validAmount');
  return problems;
}

/**
 * A price typed per the counted unit, as paisa per each other unit of the row:
 * round(price × that unit's factor ÷ the counted unit's factor).
 */
export function pricesPerOtherUnit(row: BulkRow, pricePaisa: number): { unit: string; paisa: number }[] {
  const counted = countedUnit(row);
  if (counted === null || !Number.isFinite(pricePaisa)) return [];
  return rowUnits(row)
    .filter((unit) => unit.factor !== counted.factor)
    .map((unit) => ({ unit: unit.name, paisa: Math.round((pricePaisa * unit.factor) / counted.factor) }));
}

/** The opening-stock row of a row without problems. */
export function toImportRow(row: BulkRow): BulkImportRow {
  const units = rowUnits(row);
  const strip = units[1];
  const box = units[2];
  const counted = countedUnit(row) ?? units[units.length - 1];
  const trade = row.tradePrice.trim();
  return {
    productName: row.productText.trim(),
    baseUnitName: units[0].name,
    packUnitName: strip?.name ?? units[0].name,
    packSize: strip?.factor ?? 1,
    boxUnitName: box?.name ?? '',
    boxSize: box === undefined || strip === undefined ? 0 : box.factor / strip.factor,
    unitName: counted.name,
    dosageForm: row.dosageForm.trim(),
    manufacturerName: row.manufacturerName.trim(),
    batchNo: row.batchNo.trim().toUpperCase(),
    expiry: typedExpiry(row.month, row.year) ?? Number.NaN,
    qty: wholeNumber(row.qty),
    mrpPerPack: parseRupees(row.mrp),
    tradePricePerPack: trade === '' ? null : parseRupees(trade),
  };
}

/** What a picked product brings into a row. */
export interface PickedProduct {
  id: string;
  name: string;
  strength: string;
  dosageForm: string;
  manufacturerName: string;
  units: readonly { name: string; factor: number; isBase: boolean }[];
}

/**
 * The row filled from a store product: its name with strength, company, form and units (the
 * smallest unit above the base as the strip, the largest as the box when there are two or more).
 */
export function rowWithProduct(row: BulkRow, product: PickedProduct, label: string): BulkRow {
  const base = product.units.find((unit) => unit.isBase);
  const others = product.units.filter((unit) => !unit.isBase && unit.factor > 1).sort((a, b) => a.factor - b.factor);
  const strip = others[0];
  const box = others.length >= 2 ? others[others.length - 1] : undefined;
  return {
    ...row,
    productId: product.id,
    productText: label,
    dosageForm: product.dosageForm,
    manufacturerName: product.manufacturerName,
    baseUnit: base?.name ?? row.baseUnit,
    stripUnit: strip?.name ?? '',
    stripSize: strip === undefined ? '' : String(strip.factor),
    boxUnit: box?.name ?? '',
    boxSize: box === undefined || strip === undefined ? '' : String(box.factor / strip.factor),
    countedUnit: '',
  };
}
