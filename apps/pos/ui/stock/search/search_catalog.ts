// One search over the store's own products and the embedded catalogue, for the screens that add
// or pick a product. Store products come first; a catalogue item that some store product
// already stands for is dropped from a normal search, and marked in a catalogue-only one, so
// the same medicine is never offered twice. Database errors are not caught: the screen shows them.
import { and, asc, eq, inArray, isNull, or, sql, type SQL } from 'drizzle-orm';

import { storeFilter, type DomainContext } from '../../data';
import { manufacturers, productBarcodes, products, productUnits } from '../../data/schema';
import { asText, CATALOG_BARCODE_SQL, CATALOG_FTS_SQL, packOfRow, readCatalogRows, type CatalogRow } from './catalog_items';
import { catalogCandidateNames, catalogDisplayName, matchesCatalogItem } from './catalog_names';
import { packFromUnits, type CatalogPack, type StoreUnit } from './catalog_pack';
import { ftsPrefixQuery } from './fts_prefix_query';
import { inNameWalk, nameWalkRead, pageThroughNameWalk } from './name_order_walk';
import { productSearchWhere, searchNarrowing } from './product_search_where';
import { IRREGULAR_NAME_PRODUCT_IDS } from './search_index';

export interface CatalogHit {
  source: 'local' | 'master';
  /** The product id for a store product, the catalogue item id for an item. */
  id: string;
  name: string;
  strength: string;
  dosageForm: string;
  /** "" when none. */
  manufacturer: string;
  /** The catalogue kind; absent for store products and empty kinds. */
  kind?: string;
  pack: CatalogPack;
  /** Only in catalogue-only searches: a store product already stands for the item. */
  inStore?: boolean;
  inStoreProductId?: string;
}

export interface CatalogSearchOptions {
  limit?: number;
  /** Catalogue items only, those already in the store marked. */
  masterOnly?: boolean;
  includeInactive?: boolean;
}

interface StandingProduct {
  id: string;
  masterId: string | null;
  name: string;
  strength: string;
  dosageForm: string;
}

/**
 * By name, equal names in the order they were written: the order the store's name index gives.
 * The reads walk that index only for common words (searchStoreFilter, name_order_walk.ts);
 * otherwise it would visit every product.
 */
const inNameOrder = [asc(products.name), sql`${products}.rowid`] as const;

async function localHits(ctx: DomainContext, text: string, limit: number, includeInactive: boolean): Promise<CatalogHit[]> {
  const byBarcode = ctx.db
    .select({ productId: productBarcodes.productId })
    .from(productBarcodes)
    .where(and(eq(productBarcodes.storeId, ctx.storeId), eq(productBarcodes.code, text), isNull(productBarcodes.deletedAt)));
  const { narrowing, walkFirst } = await searchNarrowing(ctx, text);
  const walk = walkFirst ? inNameWalk(ctx) : undefined;
  const rows = await pageThroughNameWalk(walk, limit, (within: SQL | undefined) => {
    const read = nameWalkRead(products.storeId, ctx.storeId, narrowing, within);
    const where = productSearchWhere(ctx, text, { narrowing: read.narrowing, eachSalt: read.eachSalt });
    // Beside the barcode's product, the store only finds the products the index names when the
    // words' own products are a subquery of their own; within one OR it would read every product.
    const matching = read.narrowing.some(Boolean)
      ? inArray(products.id, ctx.db.select({ id: products.id }).from(products).where(and(storeFilter(products.storeId, ctx.storeId), where)))
      : where;
    return ctx.db
      .select({
        id: products.id,
        name: products.name,
        strength: products.strength,
        dosageForm: products.dosageForm,
        manufacturer: manufacturers.name,
      })
      .from(products)
      .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
      .where(
        and(
          read.store,
          isNull(products.deletedAt),
          includeInactive ? undefined : eq(products.isActive, true),
          within,
          or(matching, inArray(products.id, byBarcode)),
        ),
      )
      .orderBy(...inNameOrder)
      .limit(limit)
      .all();
  });
  if (rows.length === 0) return [];
  const units = await ctx.db
    .select({ productId: productUnits.productId, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
    .from(productUnits)
    .where(
      and(
        eq(productUnits.storeId, ctx.storeId),
        inArray(
          productUnits.productId,
          rows.map((row) => row.id),
        ),
        isNull(productUnits.deletedAt),
      ),
    )
    .orderBy(asc(productUnits.factor), asc(productUnits.id))
    .all();
  const unitsOf = new Map<string, StoreUnit[]>();
  for (const { productId, ...unit } of units) unitsOf.set(productId, [...(unitsOf.get(productId) ?? []), unit]);
  return rows.map((row) => ({
    source: 'local',
    id: row.id,
    name: row.name,
    strength: row.strength,
    dosageForm: row.dosageForm,
    manufacturer: row.manufacturer ?? '',
    pack: packFromUnits(unitsOf.get(row.id) ?? []),
  }));
}

/**
 * The live products of the store, active or not, that may stand for one of the items: those
 * carrying an item's id as master id, and those whose name, lower-cased, is one of an item's
 * candidate names. That test holds only for names of printable ASCII with single spaces between
 * words (SQL lowers ASCII letters alone, and candidate names are trimmed with white space runs
 * made one space), so every other name is read as well. `standingFor` makes the exact test on
 * these alone, in the name order that picks the first match, instead of on every product.
 */
function standingProducts(ctx: DomainContext, hits: readonly CatalogHit[]): Promise<StandingProduct[]> {
  const names = new Set<string>();
  for (const hit of hits) {
    for (const name of catalogCandidateNames(hit.name, hit.pack.netQuantity, hit.strength)) names.add(name);
  }
  return ctx.db
    .select({
      id: products.id,
      masterId: products.masterId,
      name: products.name,
      strength: products.strength,
      dosageForm: products.dosageForm,
    })
    .from(products)
    .where(
      and(
        storeFilter(products.storeId, ctx.storeId),
        isNull(products.deletedAt),
        or(
          inArray(
            products.masterId,
            hits.map((hit) => hit.id),
          ),
          inArray(sql`lower(${products.name})`, [...names]),
          // Names with characters outside printable ASCII or stray spaces, whose compact form
          // the page computes differently from lower(): all of them, as the store keeps them marked.
          sql`${products.id} in (${IRREGULAR_NAME_PRODUCT_IDS})`,
        ),
      ),
    )
    .orderBy(...inNameOrder)
    .all();
}

/** A catalogue row as a search result. */
export function catalogHitOfRow(row: CatalogRow): CatalogHit {
  const kind = asText(row.kind);
  const hit: CatalogHit = {
    source: 'master',
    id: asText(row.id),
    name: catalogDisplayName({
      brandName: asText(row.brand_name),
      genericName: asText(row.generic_name),
      manufacturer: asText(row.manufacturer),
    }),
    strength: asText(row.strength),
    dosageForm: asText(row.dosage_form),
    manufacturer: asText(row.manufacturer),
    pack: packOfRow(row),
  };
  if (kind !== '') hit.kind = kind;
  return hit;
}

function standingFor(hit: CatalogHit, candidates: readonly StandingProduct[]): StandingProduct | undefined {
  const byMaster = candidates.find((p) => p.masterId === hit.id);
  if (byMaster !== undefined) return byMaster;
  const names = catalogCandidateNames(hit.name, hit.pack.netQuantity, hit.strength);
  return candidates.find((p) => matchesCatalogItem(p, names, hit));
}

/** Store products, then catalogue items, at most 2 × limit in all; [] below two characters, with no query. */
export async function searchCatalog(ctx: DomainContext, text: string, options: CatalogSearchOptions = {}): Promise<CatalogHit[]> {
  const query = text.trim();
  if (query.length < 2) return [];
  const limit = options.limit ?? 20;
  const masterOnly = options.masterOnly ?? false;
  const [local, ftsAnswer, barcodeAnswer] = await Promise.all([
    masterOnly ? [] : localHits(ctx, query, limit, options.includeInactive ?? false),
    ctx.driver.query(CATALOG_FTS_SQL, [ftsPrefixQuery(query), limit], 'all'),
    ctx.driver.query(CATALOG_BARCODE_SQL, [query], 'all'),
  ]);
  // Barcode rows first: a scanned code names its item more surely than any word; an item is taken once.
  const taken = new Set<string>();
  const hits: CatalogHit[] = [];
  for (const row of [...readCatalogRows(barcodeAnswer.rows), ...readCatalogRows(ftsAnswer.rows)]) {
    const hit = catalogHitOfRow(row);
    if (taken.has(hit.id)) continue;
    taken.add(hit.id);
    hits.push(hit);
  }
  // The store's products only matter when the catalogue found something to compare them with.
  const candidates = hits.length > 0 ? await standingProducts(ctx, hits) : [];

  const master: CatalogHit[] = [];
  for (const hit of hits) {
    const standing = standingFor(hit, candidates);
    if (!masterOnly) {
      if (standing === undefined) master.push(hit);
    } else if (standing === undefined) {
      master.push({ ...hit, inStore: false });
    } else {
      master.push({ ...hit, inStore: true, inStoreProductId: standing.id });
    }
  }
  return [...local, ...master].slice(0, 2 * limit);
}
