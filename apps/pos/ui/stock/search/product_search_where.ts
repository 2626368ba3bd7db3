// The one free-text condition over the store's products that every product search uses: each
// typed word must be found in the name, the strength, the dosage form, the maker's name or one
// of the product's salts, or be one of the typo matches found for that word.
//
// Each word the search index can serve also narrows the products to those the index names for
// it, besides those of the named makers and salts and the typo matches: a condition the full
// one implies, which lets the store read only the products that can match rather than every one.
import { and, eq, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';

import { likeContains, searchWords, type DomainContext } from '../../data';
import { generics, manufacturers, productGenerics, products } from '../../data/schema';
import { indexedProductIds, wordIndexExpression } from './search_index';
import { normalizedLike } from './search_text';

export interface ProductSearchOptions {
  /** Per word of the text, extra product ids that count as a match for that word. */
  typoIds?: readonly (readonly string[])[];
}

/** The condition for a query over `products`; undefined for blank text (no condition). */
export function productSearchWhere(ctx: DomainContext, text: string, options: ProductSearchOptions = {}): SQL | undefined {
  const words = searchWords(text);
  if (words.length === 0) return undefined;
  return and(...words.map((word, i) => wordMatches(ctx, word, options.typoIds?.[i] ?? [])));
}

function wordMatches(ctx: DomainContext, word: string, typoIds: readonly string[]): SQL | undefined {
  // Makers and generics are short lists: the ones the word names are found once, and each
  // product is only looked up in them, rather than every product's maker and salts tested.
  const namedMakers = ctx.db.select({ id: manufacturers.id }).from(manufacturers).where(normalizedLike(manufacturers.name, word));
  const namedGenerics = ctx.db.select({ id: generics.id }).from(generics).where(normalizedLike(generics.name, word));
  const bySalt = ctx.db
    .select({ productId: productGenerics.productId })
    .from(productGenerics)
    .where(
      and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt), inArray(productGenerics.genericId, namedGenerics)),
    );
  const byTypo = typoIds.length > 0 ? inArray(products.id, [...typoIds]) : undefined;
  const matches = or(
    normalizedLike(products.name, word),
    normalizedLike(products.strength, word),
    likeContains(products.dosageForm, word),
    inArray(products.manufacturerId, namedMakers),
    inArray(products.id, bySalt),
    byTypo,
  );
  const indexed = wordIndexExpression(word);
  if (indexed === null) return matches;
  const candidates = or(
    sql`${products.id} in (${indexedProductIds(indexed)})`,
    inArray(products.manufacturerId, namedMakers),
    inArray(products.id, bySalt),
    byTypo,
  );
  return and(candidates, matches);
}
