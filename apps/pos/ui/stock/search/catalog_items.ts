// Reads of the embedded catalogue (attached read-only as "catalog"). The typed schema has no
// catalogue tables, so these are SQL texts with bound values. A row may come back as an array
// in column order or as an object keyed by column name; both are read.
import type { DomainContext } from '../../data';
import type { CatalogPack } from './catalog_pack';

/** The item columns a search reads, in the order an array row holds them. */
export const CATALOG_HIT_COLUMNS = [
  'id',
  'brand_name',
  'strength',
  'dosage_form',
  'manufacturer',
  'kind',
  'base_unit',
  'pack_unit',
  'pack_size',
  'box_unit',
  'box_size',
  'net_quantity',
  'generic_name',
] as const;

type HitColumn = (typeof CATALOG_HIT_COLUMNS)[number];

const selectList = CATALOG_HIT_COLUMNS.map((column) => `catalog_items.${column}`).join(', ');

/** Items whose words begin with every word of the prefix query: medicines first, then best rank. */
export const CATALOG_FTS_SQL =
  `SELECT ${selectList} FROM catalog.catalog_items_fts ` +
  'JOIN catalog.catalog_items ON catalog_items.rowid = catalog_items_fts.rowid ' +
  'WHERE catalog_items_fts MATCH ? ' +
  "ORDER BY catalog_items.kind <> 'medicine', bm25(catalog_items_fts), catalog_items.brand_name, catalog_items.strength " +
  'LIMIT ?';

/** Items carrying exactly this barcode. */
export const CATALOG_BARCODE_SQL =
  `SELECT ${selectList} FROM catalog.catalog_items ` + "WHERE catalog_items.barcode = ? AND catalog_items.barcode <> '' LIMIT 5";

export type CatalogRow = Record<HitColumn, unknown>;

function readRow<C extends string>(columns: readonly C[], row: unknown): Record<C, unknown> {
  const out = {} as Record<C, unknown>;
  columns.forEach((column, i) => {
    out[column] = Array.isArray(row) ? row[i] : (row as Record<string, unknown> | null)?.[column];
  });
  return out;
}

/** The rows of a catalogue answer as objects, whichever form they came in. */
export function readCatalogRows(rows: unknown): CatalogRow[] {
  return Array.isArray(rows) ? rows.map((row) => readRow(CATALOG_HIT_COLUMNS, row)) : [];
}

export const asText = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

/** The floor of a number column, `fallback` when it is not a number, never below `least`. */
function count(value: unknown, fallback: number, least: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.max(least, Math.floor(n)) : fallback;
}

/** How a search result shows the item's packing. */
export function packOfRow(row: CatalogRow): CatalogPack {
  const boxSize = count(row.box_size, 0, 0);
  const boxUnit = asText(row.box_unit);
  return {
    baseUnit: asText(row.base_unit),
    packUnit: asText(row.pack_unit),
    packSize: count(row.pack_size, 1, 1),
    boxUnit: boxUnit === '' && boxSize > 0 ? 'box' : boxUnit,
    boxSize,
    netQuantity: asText(row.net_quantity),
  };
}

/** One catalogue item as materialisation uses it. */
export interface CatalogItem {
  id: string;
  brandName: string;
  strength: string;
  dosageForm: string;
  manufacturer: string;
  genericName: string;
  packSize: number;
  packUnit: string;
  barcode: string;
  kind: string;
  baseUnit: string;
  boxUnit: string;
  boxSize: number;
  netQuantity: string;
  rxRequired: boolean;
  controlled: boolean;
}

const ITEM_COLUMNS = [
  'id',
  'brand_name',
  'strength',
  'dosage_form',
  'manufacturer',
  'generic_name',
  'pack_size',
  'pack_unit',
  'barcode',
  'kind',
  'base_unit',
  'box_unit',
  'box_size',
  'net_quantity',
  'rx_required',
  'controlled',
] as const;

const ITEM_SQL = `SELECT ${ITEM_COLUMNS.join(', ')} FROM catalog.catalog_items WHERE id = ?`;

const trimmedLower = (value: unknown) => asText(value).trim().toLowerCase();

/** A catalogue row (array or object) as an item: units trimmed and lower-cased, counts made usable. */
export function catalogItemOfRow(raw: unknown): CatalogItem {
  const row = readRow(ITEM_COLUMNS, raw);
  const kind = asText(row.kind);
  return {
    id: asText(row.id),
    brandName: asText(row.brand_name),
    strength: asText(row.strength),
    dosageForm: asText(row.dosage_form),
    manufacturer: asText(row.manufacturer).trim(),
    genericName: asText(row.generic_name).trim(),
    packSize: count(row.pack_size, 1, 1),
    packUnit: trimmedLower(row.pack_unit),
    barcode: asText(row.barcode).trim(),
    kind: kind === '' ? 'medicine' : kind,
    baseUnit: trimmedLower(row.base_unit),
    boxUnit: trimmedLower(row.box_unit),
    boxSize: count(row.box_size, 0, 0),
    netQuantity: asText(row.net_quantity).trim(),
    rxRequired: row.rx_required === 1,
    controlled: row.controlled === 1,
  };
}

/** The item with that id, or null when no catalogue row has it. */
export async function getCatalogItem(ctx: DomainContext, id: string): Promise<CatalogItem | null> {
  const { rows } = await ctx.driver.query(ITEM_SQL, [id], 'all');
  return Array.isArray(rows) && rows.length > 0 ? catalogItemOfRow(rows[0]) : null;
}
