// PCT suggestions for store products against the real program and the sample catalogue, and
// the bulk fill with its audit row.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainError, queryStep, sqlStep, type DomainContext, type PlanStep } from '../../data';
import { categories, generics, productGenerics, products } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, auditRows, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { fillPctCodes, productsWithoutPct, suggestPctCodes, type PctProduct } from './pct_suggestions';

let host: FrameHost;
let ctx: DomainContext;
let owner: SessionUser;
let cashier: SessionUser;

const product = (over: Partial<PctProduct>): PctProduct => ({
  id: over.name ?? 'p',
  name: 'Unknown',
  strength: '',
  dosageForm: '',
  categoryName: null,
  salts: [],
  ...over,
});

beforeAll(async () => {
  host = await startFrameHost();
  ctx = await seedStore();
  owner = await addUser(ctx, { username: 'owner', role: 'owner', pin: '1234' });
  cashier = await addUser(ctx, { username: 'cashier', role: 'cashier', pin: '5678' });
}, 60_000);

afterAll(async () => {
  await host?.stop();
});

describe('suggestPctCodes', () => {
  it('classifies by salts, catalogue brand, catalogue salt and name, in the order given', async () => {
    const list = [
      product({ name: 'My Fever Tabs', salts: ['Paracetamol', 'Caffeine'] }),
      product({ name: 'Northgate Paracetamol 500mg Tablet' }),
      product({ name: 'Paracetamol' }),
      product({ name: 'Northgate Amoxicillin', dosageForm: 'Capsule' }),
      product({ name: 'Northgate Amoxicillin', dosageForm: 'Tablet' }),
      product({ name: 'Northgate Amoxicillin' }),
      product({ name: 'Pampers Premium Care', categoryName: ' Baby Care', salts: ['Paracetamol'] }),
      product({ name: 'Nothing known here' }),
    ];
    expect(await suggestPctCodes(ctx, list)).toEqual([
      { code: '30044900', salts: 'Paracetamol + Caffeine', from: 'salts' },
      { code: '30049092', salts: 'Paracetamol', from: 'catalogue' },
      { code: '30049092', salts: 'Paracetamol', from: 'catalogue' },
      { code: '30041010', salts: 'Amoxicillin', from: 'catalogue' },
      { code: '30041090', salts: 'Amoxicillin + Clavulanic Acid', from: 'catalogue' },
      null,
      { code: '96190020', salts: '', from: 'name' },
      null,
    ]);
  });

  it('looks 401 distinct names up in exactly two catalogue queries', async () => {
    const watched = testContext(ctx.storeId, { wrap: {} });
    const many = Array.from({ length: 401 }, (_, i) => product({ id: `p${i}`, name: `Brandname${i}x` }));
    await suggestPctCodes(watched, many);
    expect(watched.driver.counts).toEqual({ query: 2, batch: 0 });
  });
});

describe('fillPctCodes', () => {
  async function addProducts(rows: { name: string; category?: string; salt?: string; pct?: string; active?: boolean }[]) {
    const now = ctx.clock.now();
    const steps: PlanStep[] = [];
    const ids = rows.map((row) => {
      const id = ctx.ids.newId();
      let categoryId: string | null = null;
      if (row.category) {
        categoryId = ctx.ids.newId();
        steps.push(queryStep(ctx.db.insert(categories).values({ id: categoryId, storeId: ctx.storeId, name: row.category, createdAt: now, updatedAt: now })));
      }
      steps.push(
        queryStep(
          ctx.db.insert(products).values({
            id,
            storeId: ctx.storeId,
            name: row.name,
            categoryId,
            pctCode: row.pct ?? '',
            isActive: row.active ?? true,
            createdAt: now,
            updatedAt: now,
          }),
        ),
      );
      if (row.salt) {
        const genericId = ctx.ids.newId();
        steps.push(
          queryStep(ctx.db.insert(generics).values({ id: genericId, storeId: ctx.storeId, name: row.salt, createdAt: now, updatedAt: now })),
          queryStep(ctx.db.insert(productGenerics).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: id, genericId, createdAt: now, updatedAt: now })),
        );
      }
      return id;
    });
    await runSteps(ctx, steps);
    return ids;
  }
  const pctOf = async (ids: string[]) => {
    const { rows } = await ctx.driver.query(`SELECT id, pct_code FROM products WHERE id IN (${ids.map(() => '?').join(', ')})`, ids, 'all');
    const byId = new Map(rows as [string, string][]);
    return ids.map((id) => byId.get(id));
  };

  it('fills the missing codes it can, counts them by code and audits once', async () => {
    const ids = await addProducts([
      { name: 'Fever syrup', salt: 'Paracetamol + Caffeine' },
      { name: 'Pampers Premium Care', category: 'Baby Care' },
      { name: 'Huggies', category: 'Personal care' },
      { name: 'Kept', salt: 'Paracetamol', pct: '12345678' },
      { name: 'Inactive Pampers', active: false },
      { name: 'Mystery' },
    ]);
    const watched = testContext(ctx.storeId, { wrap: {} });
    await expect(fillPctCodes(watched, cashier)).rejects.toMatchObject({ code: 'FORBIDDEN' });
    await expect(fillPctCodes(watched, cashier)).rejects.toBeInstanceOf(DomainError);
    expect(watched.driver.counts).toEqual({ query: 0, batch: 0 });

    await expect(fillPctCodes(ctx, owner)).resolves.toBe(3);
    expect(await pctOf(ids)).toEqual(['30044900', '96190020', '96190020', '12345678', '', '']);
    expect(await auditRows(ctx, 'fiscal.pct_filled')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'products', entityId: ctx.storeId, details: { count: 3, byCode: { '30044900': 1, '96190020': 2 } } },
    ]);

    // Nothing left to fill: no plan at all.
    const again = testContext(ctx.storeId, { wrap: {} });
    await expect(fillPctCodes(again, owner, { productIds: [ids[5]] })).resolves.toBe(0);
    expect(again.driver.counts.batch).toBe(0);
    await runSteps(ctx, ['product_generics', 'generics', 'products', 'categories'].map((t) => sqlStep(`DELETE FROM ${t}`)));
  });

  it('reads the products asked for as the whole read gives them, past one statement of ids', async () => {
    const ids = await addProducts([
      { name: 'Fever syrup', salt: 'Paracetamol + Caffeine', category: 'Syrups' },
      { name: 'Plain tablet' },
      { name: 'Coded', salt: 'Ibuprofen', pct: '30049099' },
      { name: 'Inactive', salt: 'Diclofenac', active: false },
      { name: 'Not asked for', salt: 'Cetirizine' },
    ]);
    const byId = (list: PctProduct[]) => [...list].sort((a, b) => a.id.localeCompare(b.id));
    const asked = [ids[0], ids[1], ids[2], ids[3]];
    const whole = (await productsWithoutPct(ctx)).filter((p) => asked.includes(p.id));
    expect(whole.map((p) => p.salts)).toEqual(expect.arrayContaining([['Paracetamol', 'Caffeine'], []]));
    // The asked ids spread over three statements' worth, most of them unknown, one asked twice.
    const unknown = Array.from({ length: 1_100 }, (_, i) => `unknown-${i}`);
    const some = await productsWithoutPct(ctx, [...unknown.slice(0, 600), ...asked, ...unknown.slice(600), asked[0]]);
    expect(byId(some)).toEqual(byId(whole));
    expect(await productsWithoutPct(ctx, [])).toEqual([]);
    await runSteps(ctx, ['product_generics', 'generics', 'products', 'categories'].map((t) => sqlStep(`DELETE FROM ${t}`)));
  });
});
