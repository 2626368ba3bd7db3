// The bench store's stock movements, a year of them in time order as a pharmacy makes them:
// each batch's arrival (the first day's stock as an opening, later ones as purchases), then
// sales, returns, restocks, adjustments, damage and expiry write-offs of the products in
// proportion to how well they sell. Every movement goes through the movement step, and none
// takes a batch below zero: the generator keeps each batch's balance as the database does.
// Sales take the earliest-expiring good batch with stock; with none left, the event restocks.
import { DAY_MS, movementStep, type NewMovement } from '../../stock';
import type { BenchSection, Generation } from './generation_types';
import { weightedPicker } from './seeded_random';

type Movement = Omit<NewMovement, 'id' | 'batchId' | 'productId'>;

export const movementsSection: BenchSection = {
  name: 'stock movements',
  async make(g) {
    const { random, options, start, made } = g;
    const { products, batches } = made;
    const events = Math.max(0, options.sizes.movements - batches.length);
    // Event times, in order, from the second day on; each event is a product's.
    const times = new Float64Array(events);
    for (let i = 0; i < events; i += 1) times[i] = start + DAY_MS + random.next() * (options.now - start - DAY_MS);
    times.sort();
    const pickProduct = weightedPicker(products.map((p) => p.weight));

    const balances = new Float64Array(batches.length);
    const arrived = new Int32Array(products.length);
    const movementsOf = new Int32Array(products.length);
    const lastAt = new Float64Array(batches.length);
    const write = async (batch: number, movement: Movement, at: number) => {
      const b = batches[batch];
      g.ctx.clockMs.ms = Math.floor(at);
      balances[batch] += movement.qtyBase;
      lastAt[batch] = Math.floor(at);
      movementsOf[b.product] += 1;
      if (movement.type === 'purchase' && movement.refId != null) g.made.year?.received.push({ batch, qtyBase: movement.qtyBase, at: Math.floor(at), lineId: movement.refId });
      await g.writer.add(movementStep(g.ctx, { ...movement, id: g.ctx.ids.newId(), batchId: b.id, productId: products[b.product].id }));
    };

    let nextArrival = 0;
    for (let i = 0; i <= events; i += 1) {
      const at = i < events ? times[i] : Infinity;
      while (nextArrival < batches.length && batches[nextArrival].createdAt <= at) {
        const batch = batches[nextArrival];
        arrived[batch.product] += 1;
        await write(nextArrival, arrival(g, batch.product, batch.createdAt < start + DAY_MS), batch.createdAt);
        nextArrival += 1;
      }
      if (i === events) break;
      const product = pickProduct(random);
      const own = products[product].batches.slice(0, arrived[product]);
      const [batch, movement] = event(g, product, own, balances, at);
      await write(batch, movement, at);
    }

    if (g.made.year !== undefined) g.made.year.stockEnd = { balances, lastAt };
    let busiest = 0;
    for (let p = 1; p < products.length; p += 1) if (movementsOf[p] > movementsOf[busiest]) busiest = p;
    made.facts.busiestProductId = products[busiest].id;
  },
};

function arrival({ ctx, random, made }: Generation, product: number, opening: boolean): Movement {
  const qtyBase = made.products[product].packFactor * random.int(5, 40);
  return opening
    ? { qtyBase, type: 'opening', userId: made.ownerId }
    : { qtyBase, type: 'purchase', refType: 'purchase_line', refId: ctx.ids.newId(), userId: made.ownerId };
}

/** One event of the product on one of the batches it has by then: [batch index, movement]. */
function event({ ctx, random, made }: Generation, product: number, own: readonly number[], balances: Float64Array, at: number): [number, Movement] {
  const { batches } = made;
  const packFactor = made.products[product].packFactor;
  const cashier = random.pick(made.cashierIds);
  const good = (b: number) => batches[b].status === 'active' && at < batches[b].expiry + DAY_MS;
  let sellable = -1;
  for (const b of own) {
    if (balances[b] > 0 && good(b) && (sellable < 0 || batches[b].expiry < batches[sellable].expiry)) sellable = b;
  }
  const newest = own[own.length - 1];
  const restock = (): [number, Movement] => [
    newest,
    { qtyBase: packFactor * random.int(5, 30), type: 'purchase', refType: 'purchase_line', refId: ctx.ids.newId(), userId: made.ownerId },
  ];

  const roll = random.next();
  if (roll < 0.04) {
    const expired = own.find((b) => balances[b] > 0 && at >= batches[b].expiry + DAY_MS);
    if (expired !== undefined) return [expired, { qtyBase: -balances[expired], type: 'expiry_writeoff', reason: 'Expired', userId: made.ownerId }];
  }
  if (roll < 0.74) {
    if (sellable < 0) return restock();
    const qtyBase = -Math.min(balances[sellable], random.int(1, 2 * packFactor));
    return [sellable, { qtyBase, type: 'sale', refType: 'sale', refId: ctx.ids.newId(), userId: cashier }];
  }
  if (roll < 0.8) return restock();
  const some = random.pick(own);
  if (roll < 0.86) {
    return [some, { qtyBase: random.int(1, packFactor), type: 'sale_return', refType: 'sale_return', refId: ctx.ids.newId(), userId: cashier }];
  }
  if (roll < 0.97 || balances[some] === 0) {
    const down = balances[some] > 0 && random.chance(0.6);
    const qtyBase = down ? -random.int(1, Math.min(balances[some], packFactor)) : random.int(1, packFactor);
    return [some, { qtyBase, type: 'adjustment', reason: down ? 'Count correction: short' : 'Count correction: found', userId: made.ownerId }];
  }
  const qtyBase = -random.int(1, Math.min(balances[some], 3));
  return [some, { qtyBase, type: 'damage', refType: 'sale_return', refId: ctx.ids.newId(), userId: cashier }];
}
