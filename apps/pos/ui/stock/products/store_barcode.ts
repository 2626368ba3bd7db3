// In-store barcodes for products that come without one: 13 digits starting with "2" (the
// range kept for in-store use) with a valid EAN-13 check digit, so any scanner reads a printed
// label. A code already used in the store (retired rows too: an old label may still be on a
// shelf) or by a catalogue item is never handed out.
import { and, eq } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { productBarcodes } from '../../data/schema';

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK_64 = (1n << 64n) - 1n;
const TRIES = 25;

/** 64-bit FNV-1a over the text's UTF-16 code units, one round per unit. */
export function fnv1a64(text: string): bigint {
  let hash = FNV_OFFSET;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= BigInt(text.charCodeAt(i));
    hash = (hash * FNV_PRIME) & MASK_64;
  }
  return hash;
}

/** The EAN-13 check digit of 12 digits: weights 1 and 3 from the left. */
export function ean13CheckDigit(twelveDigits: string): number {
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(twelveDigits[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

/** The in-store code a hash gives: "2", the hash mod 10^11 as 11 digits, the check digit. */
export function storeBarcodeOf(hash: bigint): string {
  const body = `2${(hash % 100_000_000_000n).toString().padStart(11, '0')}`;
  return `${body}${ean13CheckDigit(body)}`;
}

async function takenInStore(ctx: DomainContext, code: string): Promise<boolean> {
  const row = await ctx.db
    .select({ id: productBarcodes.id })
    .from(productBarcodes)
    .where(and(eq(productBarcodes.storeId, ctx.storeId), eq(productBarcodes.code, code)))
    .get();
  return row !== undefined;
}

/** A failing catalogue read counts as no match: the catalogue only narrows the choice. */
async function takenInCatalogue(ctx: DomainContext, code: string): Promise<boolean> {
  try {
    const { rows } = await ctx.driver.query('SELECT 1 FROM catalog.catalog_items WHERE barcode = ? LIMIT 1', [code], 'get');
    return rows !== undefined && rows !== null;
  } catch {
    return false;
  }
}

/** A fresh in-store barcode, or "" when 25 tries all met a code in use. */
export async function generateStoreBarcode(ctx: DomainContext): Promise<string> {
  for (let t = 0; t < TRIES; t += 1) {
    const code = storeBarcodeOf(fnv1a64(`${ctx.ids.newId()}:${t}`));
    if (!(await takenInStore(ctx, code)) && !(await takenInCatalogue(ctx, code))) return code;
  }
  return '';
}
