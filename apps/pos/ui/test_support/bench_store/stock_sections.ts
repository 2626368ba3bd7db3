// The bench store's people, partners, products and batches: the rows stock movements stand on.
// Shapes and shares follow a mid-sized pharmacy: most products sold in strips or boxes of a
// base unit, most with a reorder level and a maker, a few inactive; every product has a batch
// from the first day, further batches arrive through the year (the busy products' more often),
// mostly with one to three years of shelf life; a few batches blocked or recalled.
import { manufacturers, suppliers } from '../../data/schema';
import { queryStep } from '../../data';
import { DAY_MS, expiryOfMonth } from '../../stock';
import { addUser } from '../frame_host';
import { batchSeedSteps, productSeedSteps } from '../seeds';
import type { BenchBatch, BenchProduct, BenchSection, Generation } from './generation_types';
import { weightedPicker } from './seeded_random';

const MAKERS = 400;
const SUPPLIERS = 80;

const STEMS = ['Amoxi', 'Brufa', 'Cetiri', 'Dexa', 'Esome', 'Fluco', 'Gaba', 'Hydro', 'Ibu', 'Keto',
  'Lora', 'Metfo', 'Napro', 'Omep', 'Panto', 'Rani', 'Salbu', 'Telmi', 'Vala', 'Zinco'];
const ENDINGS = ['cillin', 'fen', 'zine', 'methasone', 'prazole', 'nazole', 'pentin', 'cort', 'profen',
  'conazole', 'tadine', 'rmin'];
const STRENGTHS = ['250mg', '500mg', '10mg', '20mg', '40mg', '5mg/5ml', '1%', '0.5%'];

/** Dosage forms with their base unit and the packs they come in (none: sold in the base unit). */
const FORMS: readonly { base: string; packs: readonly (readonly [string, number])[] }[] = [
  { base: 'Tablet', packs: [['Strip', 10], ['Box', 100]] },
  { base: 'Tablet', packs: [['Strip', 14]] },
  { base: 'Capsule', packs: [['Strip', 10]] },
  { base: 'Bottle', packs: [] },
  { base: 'Vial', packs: [['Box', 5]] },
  { base: 'Tube', packs: [] },
];

export const peopleSection: BenchSection = {
  name: 'users',
  async make({ ctx, start, made }) {
    ctx.clockMs.ms = start - 30 * DAY_MS;
    made.ownerId = (await addUser(ctx, { name: 'Owner', username: 'owner', role: 'owner', pin: '4826' })).id;
    for (const n of [1, 2, 3]) {
      const cashier = await addUser(ctx, { name: `Cashier ${n}`, username: `cashier${n}`, role: 'cashier', pin: `${n}739` });
      made.cashierIds.push(cashier.id);
    }
  },
};

/** Numbered makers, made on the users' day (a catalogue-shaped store makes its own from the catalogue). */
export const makersSection: BenchSection = {
  name: 'manufacturers',
  async make({ ctx, writer, made }) {
    const now = ctx.clock.now();
    for (let i = 1; i <= MAKERS; i += 1) {
      const id = ctx.ids.newId();
      made.manufacturerIds.push(id);
      await writer.add(queryStep(ctx.db.insert(manufacturers).values({ id, storeId: ctx.storeId, name: `Maker ${i}`, createdAt: now, updatedAt: now })));
    }
  },
};

export const suppliersSection: BenchSection = {
  name: 'suppliers',
  async make({ ctx, writer, made }) {
    const now = ctx.clock.now();
    for (let i = 1; i <= SUPPLIERS; i += 1) {
      const id = ctx.ids.newId();
      made.supplierIds.push(id);
      await writer.add(queryStep(ctx.db.insert(suppliers).values({ id, storeId: ctx.storeId, name: `Distributor ${i}`, createdAt: now, updatedAt: now })));
    }
  },
};

export const productsSection: BenchSection = {
  name: 'products and their units',
  async make({ ctx, random, options, start, writer, made }) {
    const count = options.sizes.products;
    // Sales follow a long tail: the product of rank r sells about 1 / (r + 20) as often.
    const ranks = Array.from({ length: count }, (_, i) => i);
    for (let i = count - 1; i > 0; i -= 1) {
      const j = random.int(0, i);
      [ranks[i], ranks[j]] = [ranks[j], ranks[i]];
    }
    for (let i = 0; i < count; i += 1) {
      ctx.clockMs.ms = start - 20 * DAY_MS + i * 1000;
      const form = random.pick(FORMS);
      const pack = form.packs.length > 0 ? random.pick(form.packs) : null;
      const packFactor = pack?.[1] ?? 1;
      const { product, steps } = productSeedSteps(ctx, {
        name: `${random.pick(STEMS)}${random.pick(ENDINGS)} ${random.int(1, 999)}`,
        strength: random.pick(STRENGTHS),
        manufacturerId: random.chance(0.9) ? random.pick(made.manufacturerIds) : null,
        reorderLevel: random.chance(0.65) ? random.int(2, 30) * packFactor : 0,
        isActive: random.chance(0.97),
        units: [{ name: form.base, factor: 1 }, ...(pack === null ? [] : [{ name: pack[0], factor: pack[1] }])],
      });
      await writer.add(...steps);
      made.products.push({
        id: product.id,
        packFactor,
        packUnitId: product.units[product.units.length - 1].id,
        weight: 1 / (ranks[i] + 20),
        batches: [],
      });
    }
  },
};

/** The month end `months` after the month of `at`. */
export function monthsOn(at: number, months: number): number {
  const date = new Date(at);
  const month = date.getUTCMonth() + months;
  return expiryOfMonth((month % 12) + 1, date.getUTCFullYear() + Math.floor(month / 12));
}

/**
 * Writes one planned batch, its expiry and status already chosen, as it arrives: its prices,
 * number and supplier drawn here, its arrival as a movement through the seed builder.
 */
export async function writeBatch(g: Generation, product: BenchProduct, batch: Omit<BenchBatch, 'id' | 'priced'>): Promise<void> {
  const { ctx, random, writer, made } = g;
  const mrpPerPack = random.int(30, 3000) * 100;
  const tradePricePerPack = Math.round(mrpPerPack * 0.8);
  const batchNo = `${String.fromCharCode(65 + random.int(0, 25))}${random.int(10_000, 99_999)}`;
  const supplierId = random.chance(0.85) ? random.pick(made.supplierIds) : null;
  const { batch: seeded, steps } = batchSeedSteps(ctx, {
    product: { id: product.id, units: [] },
    packUnit: { id: product.packUnitId },
    batchNo,
    expiry: batch.expiry,
    mrpPerPack,
    tradePricePerPack,
    unitCostBase: Math.round((tradePricePerPack * 10_000) / product.packFactor),
    status: batch.status,
    supplierId,
  });
  await writer.add(...steps);
  product.batches.push(made.batches.length);
  made.batches.push({ ...batch, id: seeded.id, priced: { batchNo, mrpPerPack, tradePricePerPack, supplierId } });
}

export const batchesSection: BenchSection = {
  name: 'batches',
  async make(g) {
    const { ctx, random, options, start, made } = g;
    const { products } = made;
    const later = weightedPicker(products.map((p) => Math.sqrt(p.weight)));
    const planned: Omit<BenchBatch, 'id'>[] = products.map((_, i) => ({ product: i, createdAt: start + i, expiry: 0, status: 'active' }));
    for (let n = products.length; n < options.sizes.batches; n += 1) {
      planned.push({ product: later(random), createdAt: random.int(start + DAY_MS, options.now - DAY_MS), expiry: 0, status: 'active' });
    }
    planned.sort((a, b) => a.createdAt - b.createdAt);
    for (const batch of planned) {
      const product = products[batch.product];
      ctx.clockMs.ms = batch.createdAt;
      // Most stock arrives with one to three years of shelf life; some is bought short-dated.
      batch.expiry = monthsOn(batch.createdAt, random.chance(0.05) ? random.int(3, 11) : random.int(12, 36));
      const roll = random.next();
      batch.status = roll < 0.02 ? 'blocked' : roll < 0.03 ? 'recalled' : 'active';
      await writeBatch(g, product, batch);
    }
  },
};
