// The counter's product search: a scanned barcode answers its product alone; any other text
// searches the store's active products by name, strength, form, maker and salt, retrying with
// near spellings when nothing matched. What can be sold comes first.
import { and, asc, eq, isNull, type SQL } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { products } from '../../data/schema';
import { inNameWalk, nameWalkRead, pageThroughNameWalk, productSearchWhere, searchNarrowing, searchWithTypoRetry, type SearchNarrowing } from '../../stock';
import { findByBarcode } from './barcode_reads';
import { sellableProducts, type SellableProduct } from './sellable_products';

/** Shorter texts (after trimming) search nothing. */
export const SELLABLE_MIN_QUERY = 2;

/** Text a scanner types: its barcode read goes alone, as the search box sends a scanned code. */
const SCANNED_CODE = /^\d{6,}$/;

export async function searchSellable(ctx: DomainContext, text: string, limit = 20): Promise<SellableProduct[]> {
  const query = text.trim();
  if (query.length < SELLABLE_MIN_QUERY) return [];
  if (SCANNED_CODE.test(query)) {
    const scanned = await findByBarcode(ctx, query);
    if (scanned !== null) return [scanned];
    return searchSellableByText(ctx, query, limit);
  }
  // Typed words seldom are a code: the search's first read goes out with the barcode read
  // rather than a round after it, and is left unused when the code is found after all. Sent
  // first, the longer of the two usually finds the reader with the warm cache free.
  const [narrowed, scanned] = await Promise.all([searchNarrowing(ctx, query), findByBarcode(ctx, query)]);
  if (scanned !== null) return [scanned];
  return searchSellableByText(ctx, query, limit, narrowed);
}

/**
 * The search after its barcode read found nothing: by name, strength, form, maker and salt.
 * `narrowed` is the text's searchNarrowing when the caller read it already.
 */
export async function searchSellableByText(ctx: DomainContext, text: string, limit = 20, narrowed?: SearchNarrowing): Promise<SellableProduct[]> {
  const query = text.trim();
  const { narrowing, walkFirst, unmatched } = narrowed ?? (await searchNarrowing(ctx, query));
  const walk = walkFirst ? inNameWalk(ctx) : undefined;
  // The retry comes after a page that found nothing, its walk included. Where the full read is
  // narrowed (by the index, the words' makers and salts, and the typo matches), walking the
  // same stretch again would only add a round before it.
  const retryWalk = narrowing.some(Boolean) ? undefined : walk;
  const page = (typoIds?: string[][]) =>
    pageThroughNameWalk(typoIds === undefined ? walk : retryWalk, limit, async (within: SQL | undefined) => {
      const read = nameWalkRead(products.storeId, ctx.storeId, narrowing, within);
      const rows = await ctx.db
        .select({ id: products.id })
        .from(products)
        .where(
          and(
            read.store,
            eq(products.isActive, true),
            isNull(products.deletedAt),
            within,
            productSearchWhere(ctx, query, { typoIds, narrowing: read.narrowing, eachSalt: read.eachSalt }),
          ),
        )
        .orderBy(asc(products.name), asc(products.id))
        .limit(limit);
      return rows.map((row) => row.id);
    });
  // A text the index shows unmatched goes straight to its typo matches.
  const ids = await searchWithTypoRetry(
    ctx,
    query,
    (typoIds) => (typoIds === undefined && unmatched ? Promise.resolve([]) : page(typoIds)),
    (found) => found.length > 0,
  );
  const records = await sellableProducts(ctx, ids);
  return [...records.filter((p) => p.qtyOnHand > 0), ...records.filter((p) => p.qtyOnHand <= 0)];
}
