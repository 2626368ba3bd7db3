// Applying a tax rule book to the product list against the real program and the sample
// catalogue: each product follows its deciding rule, the plan is one with its audit row, and a
// refusal or a failure writes nothing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainError, GuardFailedError, queryStep, sqlStep, type DomainContext, type PlanStep } from '../../data';
import { generics, productGenerics, products } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, auditRows, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { applyTaxRuleBook } from './apply_tax_rule_book';
import { NO_DEFAULT_RULE, type TaxRuleBook } from './tax_rule_book';

const BABY_ITEM = 'cat_6702e8ce96afeecc8300';

const book: TaxRuleBook = {
  version: 3,
  rules: [
    { on: 'default', values: [], rate: 18 },
    { on: 'salt', values: ['paracetamol'], rate: 5 },
    { on: 'salt', values: ['insulin'], rate: null },
    { on: 'product', values: ['brufen|400mg'], rate: 10 },
    { on: 'pct', values: ['3004'], rate: 11 },
    { on: 'pct', values: ['3004.90'], rate: 12 },
    { on: 'kind', values: ['baby'], rate: 7 },
  ],
};

interface ProductRow {
  name: string;
  strength?: string;
  taxBps?: number;
  pctCode?: string;
  masterId?: string;
  isActive?: boolean;
  salt?: string;
}

let host: FrameHost;
let ctx: DomainContext;
let owner: SessionUser;
let cashier: SessionUser;

async function addProducts(rows: ProductRow[]): Promise<string[]> {
  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  const ids = rows.map((row) => {
    const id = ctx.ids.newId();
    steps.push(
      queryStep(
        ctx.db.insert(products).values({
          id,
          storeId: ctx.storeId,
          name: row.name,
          strength: row.strength ?? '',
          taxBps: row.taxBps ?? 0,
          pctCode: row.pctCode ?? '',
          masterId: row.masterId ?? null,
          source: row.masterId ? 'master' : 'custom',
          isActive: row.isActive ?? true,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
    if (row.salt) {
      const genericId = ctx.ids.newId();
      steps.push(
        queryStep(ctx.db.insert(generics).values({ id: genericId, storeId: ctx.storeId, name: row.salt, createdAt: now, updatedAt: now })),
        queryStep(
          ctx.db.insert(productGenerics).values({
            id: ctx.ids.newId(),
            storeId: ctx.storeId,
            productId: id,
            genericId,
            createdAt: now,
            updatedAt: now,
          }),
        ),
      );
    }
    return id;
  });
  await runSteps(ctx, steps);
  return ids;
}

async function taxOf(ids: string[]): Promise<number[]> {
  const { rows } = await ctx.driver.query(
    `SELECT id, tax_bps FROM products WHERE id IN (${ids.map(() => '?').join(', ')})`,
    ids,
    'all',
  );
  const byId = new Map((rows as [string, number][]).map(([id, bps]) => [id, bps]));
  return ids.map((id) => byId.get(id) ?? -1);
}

async function clearProducts(): Promise<void> {
  await runSteps(ctx, ['product_generics', 'generics', 'products'].map((table) => sqlStep(`DELETE FROM ${table}`)));
}

beforeAll(async () => {
  host = await startFrameHost();
  ctx = await seedStore();
  owner = await addUser(ctx, { username: 'owner', role: 'owner', pin: '1234' });
  cashier = await addUser(ctx, { username: 'cashier', role: 'cashier', pin: '5678' });
}, 60_000);

afterAll(async () => {
  await host?.stop();
});

describe('applyTaxRuleBook', () => {
  it('sets every active product to its deciding rule once, and audits each run', async () => {
    const ids = await addProducts([
      { name: 'Panadol', salt: 'Paracetamol', pctCode: '30049099' },
      { name: 'Brufen', strength: '400mg' },
      { name: 'Plain tablets', pctCode: '30049099' },
      { name: 'Diapers', masterId: BABY_ITEM },
      { name: 'Mixtard', salt: 'Insulin', taxBps: 250 },
      { name: 'Old stock', isActive: false, taxBps: 100 },
      { name: 'Cotton' },
      { name: 'Already right', taxBps: 1800 },
    ]);
    await expect(applyTaxRuleBook(ctx, owner, book)).resolves.toEqual({ changed: 5 });
    expect(await taxOf(ids)).toEqual([500, 1000, 1200, 700, 250, 100, 1800, 1800]);

    await expect(applyTaxRuleBook(ctx, owner, book)).resolves.toEqual({ changed: 0 });
    expect(await taxOf(ids)).toEqual([500, 1000, 1200, 700, 250, 100, 1800, 1800]);
    const audits = await auditRows(ctx, 'fiscal.tax_rules_applied');
    expect(audits.slice(-2)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: { version: 3, changed: 5 } },
      { userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: { version: 3, changed: 0 } },
    ]);
    await clearProducts();
  });

  it('refuses a cashier before reading, and a book without a default before writing', async () => {
    const ids = await addProducts([{ name: 'Unmatched', taxBps: 300 }, { name: 'Panadol', salt: 'Paracetamol' }]);
    const watched = testContext(ctx.storeId, { wrap: {} });
    const refused = await applyTaxRuleBook(watched, cashier, book).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(DomainError);
    expect(refused).toMatchObject({ code: 'FORBIDDEN', message: 'You do not have permission to do this' });
    expect(watched.driver.counts).toEqual({ query: 0, batch: 0 });

    const noDefault = { version: 4, rules: book.rules.filter((rule) => rule.on !== 'default') };
    await expect(applyTaxRuleBook(watched, owner, noDefault)).rejects.toThrow(NO_DEFAULT_RULE);
    expect(watched.driver.counts.batch).toBe(0);
    expect(await taxOf(ids)).toEqual([300, 0]);
    await clearProducts();
  });

  it('reads catalogue kinds in chunks of 500 ids, and a product of a later chunk still takes its kind', async () => {
    const masters = Array.from({ length: 500 }, (_, i) => ({ name: `Listed ${i}`, masterId: `cat_missing_${i}` }));
    const ids = await addProducts([...masters, { name: 'Diapers', masterId: BABY_ITEM }]);
    const watched = testContext(ctx.storeId, { wrap: {} });
    await applyTaxRuleBook(watched, owner, book);
    const kindReads = watched.driver.calls.filter((call) => call.kind === 'query' && call.sql.includes('catalog.catalog_items'));
    expect(kindReads.map((call) => (call.kind === 'query' ? call.params.length : 0))).toEqual([500, 1]);
    expect(await taxOf([ids[0], ids[500]])).toEqual([1800, 700]);
    await clearProducts();
  });

  it('fails whole when a product disappears before the plan lands', async () => {
    const ids = await addProducts([{ name: 'A' }, { name: 'B' }, { name: 'C' }]);
    const raced = testContext(ctx.storeId, {
      wrap: { inject: [{ batch: 1, when: 'before', plan: [sqlStep('DELETE FROM products WHERE id = ?', [ids[1]])] }] },
    });
    await expect(applyTaxRuleBook(raced, owner, book)).rejects.toBeInstanceOf(GuardFailedError);
    expect(await taxOf([ids[0], ids[2]])).toEqual([0, 0]);
    await clearProducts();
  });
});
