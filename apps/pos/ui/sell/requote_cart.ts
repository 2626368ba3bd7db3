// Pricing the selling screen's cart again after a change, reading only what the change needs.
// What the last quote read of a product (the product, its units and its FEFO list as read) is
// kept while the product stays in the cart, and used again as long as its lines ask no more than
// the batches read can serve and none of those batches has expired since: a scan of a new
// product reads that product alone, a discount, a customer or the round-down switch reads
// nothing, and the store's settings are read with the first quote only. The pricing is
// quoteCart's over the kept and the fresh facts together, so on unchanged rows the answer is the
// one a full read gives. A scanned product's facts may be read ahead, beside the read of its
// row, and are then taken like kept ones (and read again where they do not answer). A sale
// never prices this way: it reads everything afresh.
import { validateInput, type DomainContext } from '../data';
import { DAY_MS } from '../stock';
import { emptyFefoList, type FefoList, type FefoNeed } from './allocate_fefo';
import { CartInput, type ValidCart } from './cart_input';
import type { Quote } from './quote';
import { cartProductIds, priceCart } from './quote_cart';
import {
  readPricingSettings,
  readProductFacts,
  type PricedProduct,
  type PricedUnit,
  type PricingSettings,
  type ProductFacts,
  type QuoteFacts,
} from './quote_reads';

/** One product as its last read found it. */
interface KeptProduct {
  /** Undefined when the store has no such live product. */
  product: PricedProduct | undefined;
  /** Its live units. */
  units: PricedUnit[];
  /** As read: pricing works on copies. */
  fefo: FefoList;
  readAt: number;
}

/** What the quotes of a cart have read so far; start from null. */
export interface KeptQuoteFacts {
  settings: PricingSettings;
  products: ReadonlyMap<string, KeptProduct>;
}

export interface Requote {
  quote: Quote;
  /** What the next quote of this cart may start from. */
  kept: KeptQuoteFacts | null;
}

/** Facts read ahead of the change that needs them: a product's, and the settings where none were kept. */
export interface FactsAhead {
  settings: PricingSettings | null;
  products: ReadonlyMap<string, KeptProduct>;
}

const copyList = (list: FefoList): FefoList => ({ batches: list.batches.map((batch) => ({ ...batch })), unlisted: list.unlisted });

/**
 * Whether `kept` still answers for the product at `now`, its lines asking `need` base units: the
 * clock has not gone back, the list's earliest batch (every batch of the list expires no earlier)
 * is still sellable, and the list read reaches the need (all the product's sellable batches were
 * read, or those read hold the need; a read always holds at least the first batch).
 */
function stillAnswers(kept: KeptProduct, need: number, now: number): boolean {
  if (now < kept.readAt) return false;
  const { batches, unlisted } = kept.fefo;
  if (batches.length > 0 && now >= batches[0].expiry + DAY_MS) return false;
  return unlisted === 0 || batches.reduce((sum, batch) => sum + batch.remaining, 0) >= Math.max(need, 1);
}

/** The products whose kept facts cannot price `cart` at `now`. */
function productsToRead(cart: ValidCart, productIds: readonly string[], kept: KeptQuoteFacts, now: number): string[] {
  const needs = new Map<string, number>();
  const stale = new Set<string>();
  for (const line of cart.lines) {
    const unit = kept.products.get(line.productId)?.units.find((u) => u.id === line.unitId);
    // A unit the product had not: the product is read again, and the line's check decides.
    if (unit === undefined) stale.add(line.productId);
    else needs.set(line.productId, (needs.get(line.productId) ?? 0) + line.qty * unit.factor);
  }
  return productIds.filter((id) => {
    const known = kept.products.get(id);
    return stale.has(id) || known === undefined || !stillAnswers(known, needs.get(id) ?? 0, now);
  });
}

function keptFrom(facts: ProductFacts, productIds: readonly string[], now: number): Map<string, KeptProduct> {
  const unitsOf = new Map<string, PricedUnit[]>(productIds.map((id) => [id, []]));
  for (const unit of facts.units.values()) unitsOf.get(unit.productId)?.push(unit);
  return new Map(
    productIds.map((id) => [
      id,
      { product: facts.products.get(id), units: unitsOf.get(id) ?? [], fefo: copyList(facts.fefo.get(id) ?? emptyFefoList()), readAt: now },
    ]),
  );
}

function quoteFactsOf(kept: KeptQuoteFacts): QuoteFacts {
  const facts: QuoteFacts = { ...kept.settings, products: new Map(), units: new Map(), fefo: new Map() };
  for (const [id, product] of kept.products) {
    if (product.product !== undefined) facts.products.set(id, product.product);
    for (const unit of product.units) facts.units.set(unit.id, unit);
    facts.fefo.set(id, copyList(product.fefo));
  }
  return facts;
}

/**
 * Reads now what a quote will need of `productId` as the lines `needs` ask it (the line about to
 * be added among them), with the store's settings when `withSettings`.
 */
export async function readFactsAhead(
  ctx: DomainContext,
  productId: string,
  needs: readonly FefoNeed[],
  withSettings: boolean,
): Promise<FactsAhead> {
  const now = ctx.clock.now();
  const [facts, settings] = await Promise.all([readProductFacts(ctx, [productId], now, needs), withSettings ? readPricingSettings(ctx) : null]);
  return { settings, products: keptFrom(facts, [productId], now) };
}

/** `kept` with the facts read ahead added, for products it does not hold; `kept` when nothing usable came. */
function withAhead(kept: KeptQuoteFacts | null, ahead: FactsAhead | null): KeptQuoteFacts | null {
  const settings = kept?.settings ?? ahead?.settings ?? null;
  if (ahead === null || settings === null) return kept;
  const products = new Map(ahead.products);
  for (const [id, product] of kept?.products ?? []) products.set(id, product);
  return { settings, products };
}

/**
 * The cart's quote, reading only the products that `kept` (what the last quote of this cart
 * read, or null) and `ahead` (facts read ahead of this change, or null) cannot answer for, and
 * the store's settings only when neither holds them. Throws what quoteCart throws; a failed
 * read ahead only leaves its facts to be read again.
 */
export async function requoteCart(
  ctx: DomainContext,
  raw: CartInput,
  keptBefore: KeptQuoteFacts | null,
  ahead: Promise<FactsAhead> | null = null,
): Promise<Requote> {
  const cart = validateInput(CartInput, raw);
  if (cart.lines.length === 0) return { quote: priceCart(cart, null, 0), kept: keptBefore };
  const kept = ahead === null ? keptBefore : withAhead(keptBefore, await ahead.catch(() => null));
  const now = ctx.clock.now();
  const productIds = cartProductIds(cart);
  const toRead = kept === null ? productIds : productsToRead(cart, productIds, kept, now);
  const [fresh, settings] = await Promise.all([
    toRead.length === 0 ? null : readProductFacts(ctx, toRead, now, cart.lines),
    kept === null ? readPricingSettings(ctx) : kept.settings,
  ]);
  const read = fresh === null ? new Map<string, KeptProduct>() : keptFrom(fresh, toRead, now);
  const products = new Map<string, KeptProduct>();
  for (const id of productIds) {
    // Every product is either kept or read: toRead holds those kept facts do not answer for.
    const facts = read.get(id) ?? kept?.products.get(id);
    if (facts !== undefined) products.set(id, facts);
  }
  const next: KeptQuoteFacts = { settings, products };
  return { quote: priceCart(cart, quoteFactsOf(next), now), kept: next };
}
