// The opening-stock spreadsheet's columns: their titles in template order, which are required,
// the tip the template shows for each, and the header names the reader accepts for each field.
// Shared by the template builder and the reader, so both always agree. Pure.

export type OpeningStockField = 'product' | 'baseUnit' | 'packUnit' | 'packSize' | 'batch' | 'expiry' | 'qty' | 'mrp' | 'tradePrice';

export interface OpeningStockColumn {
  field: OpeningStockField;
  title: string;
  required: boolean;
  tip: string;
  /** Header names read as this field, normalised (see normalizeHeader); the first that occurs wins. */
  aliases: readonly string[];
}

export const OPENING_STOCK_COLUMN_DEFS: readonly OpeningStockColumn[] = [
  {
    field: 'product',
    title: 'Product',
    required: true,
    tip: 'The medicine name, e.g. Panadol 500mg. Rows with the same name become one product.',
    aliases: ['product', 'product name', 'medicine'],
  },
  {
    field: 'baseUnit',
    title: 'Base unit',
    required: true,
    tip: 'The smallest piece you sell: tablet, capsule, bottle... Pick from the list.',
    aliases: ['base unit'],
  },
  {
    field: 'packUnit',
    title: 'Strip or box',
    required: false,
    tip: 'What you count the stock in: strip or box. Pick from the list. Leave blank if you only sell single pieces.',
    aliases: ['strip or box', 'pack unit'],
  },
  {
    field: 'packSize',
    title: 'Pieces per strip or box',
    required: false,
    tip: 'How many single pieces are in one strip or box, e.g. 10 tablets in a strip. Pick or type a number. Leave blank for 1.',
    aliases: ['pieces per strip or box', 'pack size'],
  },
  {
    field: 'batch',
    title: 'Batch',
    required: true,
    tip: 'The batch number printed on the strip or box. Every batch of a medicine needs its own row.',
    aliases: ['batch', 'batch no', 'batch number'],
  },
  {
    field: 'expiry',
    title: 'Expiry (MM/YYYY)',
    required: true,
    tip: 'Month and year the batch expires. Pick from the list or type it like 03/2027.',
    aliases: ['expiry (mm/yyyy)', 'expiry'],
  },
  {
    field: 'qty',
    title: 'Quantity (strips or boxes)',
    required: true,
    tip: 'How many STRIPS or BOXES you have, not single pieces. 5 strips of 10 tablets = 5.',
    aliases: ['quantity (strips or boxes)', 'quantity (packs)', 'quantity', 'qty'],
  },
  {
    field: 'mrp',
    title: 'MRP (Rs per strip or box)',
    required: true,
    tip: 'The retail price printed on ONE strip or box, in rupees, e.g. 150.',
    aliases: ['mrp (rs per strip or box)', 'mrp (rs per pack)', 'mrp'],
  },
  {
    field: 'tradePrice',
    title: 'Trade price (Rs per strip or box)',
    required: false,
    tip: 'What you paid for ONE strip or box, in rupees. Optional, but without it profit reports read too high.',
    aliases: ['trade price (rs per strip or box)', 'trade price (rs per pack)', 'trade price', 'tp'],
  },
];

/** The template's header row, in order. */
export const OPENING_STOCK_COLUMNS: readonly string[] = OPENING_STOCK_COLUMN_DEFS.map((column) => column.title);

/** A header as compared with the aliases: trimmed, lower-cased, runs of white space made one space. */
export function normalizeHeader(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, ' ');
}
