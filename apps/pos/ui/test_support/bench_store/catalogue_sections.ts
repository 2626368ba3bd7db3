// The catalogue-shaped bench store's products and batches, for the search benchmarks. The store
// is served with the bench catalogue attached (catalog/bench/), so that three in five products
// stand for one of its items through `master_id`, written as turning the item into a product
// writes them: the item's name, strength, form and flags, its maker, its whole salt text as one
// generic, the category of its kind, its units and its barcode. The others are the shop's own
// products: invented names, one to three salts from the catalogue's, an in-store barcode on
// some. A few are inactive or deleted. Seven in ten products have one to three batches, each
// arriving with stock through the movements section; some of them expired or blocked.
import { categories, generics, manufacturers, productBarcodes, productGenerics, products, productUnits } from '../../data/schema';
import { queryStep, type PlanStep } from '../../data';
import {
  CATALOG_KIND_CATEGORIES,
  catalogDisplayName,
  catalogItemOfRow,
  DAY_MS,
  expiryOfMonth,
  unitsPlanFromCatalog,
  type CatalogItem,
} from '../../stock';
import type { BenchBatch, BenchSection, Generation } from './generation_types';
import type { SeededRandom } from './seeded_random';
import { monthsOn, writeBatch } from './stock_sections';

const MASTER_SHARE = 0.6;
const INACTIVE_SHARE = 0.05;
const DELETED_SHARE = 0.02;
const STOCKED_SHARE = 0.7;

interface PlannedUnit {
  name: string;
  factor: number;
}

/** The units a product made from the item gets, as materialising it plans them: base, pack, box. */
function itemUnits(item: CatalogItem): PlannedUnit[] {
  const plan = unitsPlanFromCatalog(item);
  return [{ name: plan.base, factor: 1 }, ...(plan.pack ? [plan.pack] : []), ...(plan.box ? [plan.box] : [])];
}

async function readCatalogue(g: Generation): Promise<CatalogItem[]> {
  const { rows } = await g.ctx.driver.query(
    'SELECT id, brand_name, strength, dosage_form, manufacturer, generic_name, pack_size, pack_unit, barcode, kind, ' +
      'base_unit, box_unit, box_size, net_quantity, rx_required, controlled FROM catalog.catalog_items ORDER BY rowid',
    [],
    'all',
  );
  return (rows as unknown[]).map(catalogItemOfRow);
}

/** A store reference list (makers, generics, categories): one row per name ignoring case, made on first use. */
class ReferenceList {
  private readonly ids = new Map<string, string>();

  constructor(
    private readonly g: Generation,
    private readonly table: typeof manufacturers | typeof generics | typeof categories,
  ) {}

  idOf(name: string, steps: PlanStep[]): string {
    const key = name.toLowerCase();
    const known = this.ids.get(key);
    if (known !== undefined) return known;
    const { ctx } = this.g;
    const id = ctx.ids.newId();
    const now = ctx.clock.now();
    steps.push(queryStep(ctx.db.insert(this.table).values({ id, storeId: ctx.storeId, name, createdAt: now, updatedAt: now })));
    this.ids.set(key, id);
    return id;
  }
}

/** The shop's own products' forms: [form, base unit, packs as [unit, factor], strengths]. */
const CUSTOM_FORMS: readonly (readonly [string, string, readonly (readonly [string, number])[], readonly string[]])[] = [
  ['Tablet', 'tablet', [['strip', 10], ['box', 100]], ['250mg', '500mg', '10mg', '20mg', '40mg']],
  ['Tablet', 'tablet', [['strip', 14]], ['5mg', '50mg', '100mg']],
  ['Capsule', 'capsule', [['strip', 10]], ['20mg', '250mg', '500mg']],
  ['Syrup', 'bottle', [], ['125mg/5ml', '5mg/5ml']],
  ['Injection', 'vial', [['box', 5]], ['1g', '500mg']],
  ['Cream', 'tube', [], ['1%', '0.5%']],
  ['', 'piece', [['pack', 12]], ['']],
];
const SYLLABLES = ['ka', 'lo', 'mi', 'ran', 'sel', 'tor', 'vi', 'zen', 'bro', 'qui', 'dar', 'fen', 'nu', 'pex', 'sha', 'tel'];
const ENDINGS = ['ol', 'ex', 'in', 'a', 'on', 'ix', 'ar', 'um'];

function customName(random: SeededRandom): string {
  let word = '';
  for (let i = random.int(2, 3); i > 0; i -= 1) word += random.pick(SYLLABLES);
  word += random.pick(ENDINGS);
  return word[0].toUpperCase() + word.slice(1) + (random.chance(0.25) ? ` ${random.int(1, 99)}` : '');
}

/** An EAN-13 of the in-store range, as the store prints its own codes. */
function storeCode(random: SeededRandom): string {
  let digits = '2';
  for (let i = 0; i < 11; i += 1) digits += random.int(0, 9);
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(digits[i]) * (i % 2 === 0 ? 1 : 3);
  return digits + ((10 - (sum % 10)) % 10);
}

export const catalogueProductsSection: BenchSection = {
  name: 'catalogue-shaped products, their units, barcodes and salts',
  async make(g) {
    const { ctx, random, options, start, writer, made } = g;
    const items = await readCatalogue(g);
    if (items.length === 0) throw new Error('bench store: no catalogue attached; serve it with the bench-catalogue program');
    const makersList = new ReferenceList(g, manufacturers);
    const genericsList = new ReferenceList(g, generics);
    const categoriesList = new ReferenceList(g, categories);
    const makers = [...new Set(items.map((item) => item.manufacturer).filter((m) => m !== ''))];
    const salts = [...new Set(items.filter((item) => item.kind === 'medicine').flatMap((item) => item.genericName.split(' + ')))].filter((s) => s !== '');
    const codes = new Set(items.map((item) => item.barcode).filter((code) => code !== ''));
    // The items the store stocks, each once, in a seeded order.
    const order = Array.from({ length: items.length }, (_, i) => i);
    for (let i = order.length - 1; i > 0; i -= 1) {
      const j = random.int(0, i);
      [order[i], order[j]] = [order[j], order[i]];
    }
    let nextItem = 0;

    for (let i = 0; i < options.sizes.products; i += 1) {
      ctx.clockMs.ms = start - 20 * DAY_MS + i * 1000;
      const now = ctx.clock.now();
      const steps: PlanStep[] = [];
      const item = random.chance(MASTER_SHARE) && nextItem < order.length ? items[order[nextItem++]] : null;
      const deletedAt = random.chance(DELETED_SHARE) ? now : null;
      const isActive = !random.chance(INACTIVE_SHARE);
      let product: Omit<typeof products.$inferInsert, 'createdAt' | 'updatedAt'>;
      let units: PlannedUnit[];
      let barcode = '';
      let saltNames: string[];
      const id = ctx.ids.newId();
      if (item !== null) {
        product = {
          id,
          storeId: ctx.storeId,
          name: item.netQuantity ? `${catalogDisplayName(item)} ${item.netQuantity}` : catalogDisplayName(item),
          strength: item.strength,
          dosageForm: item.dosageForm,
          manufacturerId: item.manufacturer ? makersList.idOf(item.manufacturer, steps) : null,
          categoryId: categoriesList.idOf(CATALOG_KIND_CATEGORIES[item.kind] ?? 'Medicines', steps),
          rxRequired: item.rxRequired,
          controlled: item.controlled,
          source: 'master',
          masterId: item.id,
        };
        units = itemUnits(item);
        if (item.barcode.length >= 4) barcode = item.barcode;
        saltNames = item.genericName ? [item.genericName] : [];
      } else {
        const [form, base, packs, strengths] = random.pick(CUSTOM_FORMS);
        product = {
          id,
          storeId: ctx.storeId,
          name: customName(random),
          strength: random.pick(strengths),
          dosageForm: form,
          manufacturerId: random.chance(0.85) ? makersList.idOf(random.pick(makers), steps) : null,
          categoryId: random.chance(0.9) ? categoriesList.idOf('Medicines', steps) : null,
          reorderLevel: random.chance(0.5) ? random.int(2, 30) : 0,
        };
        units = [{ name: base, factor: 1 }, ...packs.map(([name, factor]) => ({ name, factor }))];
        if (random.chance(0.35)) {
          do barcode = storeCode(random);
          while (codes.has(barcode));
        }
        const wanted = random.int(1, 3);
        const chosen = new Set<string>();
        while (chosen.size < wanted) chosen.add(random.pick(salts));
        saltNames = [...chosen];
      }
      if (barcode !== '') codes.add(barcode);

      const times = { createdAt: now, updatedAt: now, deletedAt };
      steps.push(queryStep(ctx.db.insert(products).values({ ...product, isActive, ...times })));
      const unitIds = units.map(() => ctx.ids.newId());
      units.forEach((unit, u) =>
        steps.push(
          queryStep(
            ctx.db.insert(productUnits).values({ id: unitIds[u], storeId: ctx.storeId, productId: id, name: unit.name, factor: unit.factor, isBase: u === 0, ...times }),
          ),
        ),
      );
      if (barcode !== '') {
        steps.push(
          queryStep(
            ctx.db.insert(productBarcodes).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: id, unitId: unitIds[unitIds.length - 1], code: barcode, ...times }),
          ),
        );
      }
      for (const salt of saltNames) {
        const genericId = genericsList.idOf(salt, steps);
        steps.push(
          queryStep(
            ctx.db
              .insert(productGenerics)
              .values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: id, genericId, strength: item?.strength ?? '', ...times }),
          ),
        );
      }
      await writer.add(...steps);
      const pack = units[units.length > 1 ? 1 : 0];
      made.products.push({ id, packFactor: pack.factor, packUnitId: unitIds[units.indexOf(pack)], weight: 1, batches: [], deleted: deletedAt !== null });
    }
  },
};

/** One to three batches for seven products in ten, as many as the sizes say; a few expired, blocked or recalled. */
export const catalogueBatchesSection: BenchSection = {
  name: 'batches of the stocked products',
  async make(g) {
    const { ctx, random, options, start, made } = g;
    const { products: list } = made;
    const stocked = list.map((_, i) => i).filter((i) => random.chance(STOCKED_SHARE) && list[i].deleted !== true);
    const perProduct = new Map(stocked.map((p) => [p, 1]));
    const wanted = Math.max(0, options.sizes.batches - stocked.length);
    for (let added = 0, tries = 0; added < wanted && tries < wanted * 20; tries += 1) {
      const p = random.pick(stocked);
      if ((perProduct.get(p) ?? 0) >= 3) continue;
      perProduct.set(p, (perProduct.get(p) ?? 0) + 1);
      added += 1;
    }
    const planned: Omit<BenchBatch, 'id'>[] = [];
    for (const [product, count] of perProduct) {
      for (let b = 0; b < count; b += 1) planned.push({ product, createdAt: random.int(start, options.now - DAY_MS), expiry: 0, status: 'active' });
    }
    planned.sort((a, b) => a.createdAt - b.createdAt);
    const today = new Date(options.now);
    const lastMonthEnd = expiryOfMonth(today.getUTCMonth(), today.getUTCFullYear());
    for (const batch of planned) {
      const product = list[batch.product];
      ctx.clockMs.ms = batch.createdAt;
      // Some stock is left past its expiry; the rest has one to three years from its arrival.
      batch.expiry = random.chance(0.08) ? Math.min(lastMonthEnd, monthsOn(batch.createdAt, random.int(1, 6))) : monthsOn(batch.createdAt, random.int(12, 36));
      const roll = random.next();
      batch.status = roll < 0.03 ? 'blocked' : roll < 0.04 ? 'recalled' : 'active';
      await writeBatch(g, product, batch);
    }
  },
};
