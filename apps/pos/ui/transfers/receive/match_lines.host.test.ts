// Matching incoming lines against the real program: the three stages in order, what falls
// through, ambiguity and new medicines, each with the unit and batch it proposes.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep } from '../../data';
import { manufacturers, productBarcodes, products } from '../../data/schema';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, type SeededProduct } from '../../test_support/seeds';
import { incomingPayload, lineSnapshot } from '../../test_support/transfer_payloads';
import { matchIncomingLines, matchManualProduct } from './match_lines';

const UNITS = [
  { name: 'Tablet', factor: 1 },
  { name: 'Strip', factor: 10 },
  { name: 'Box', factor: 100 },
];

describe('matching incoming lines against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const now = () => ctx.clock.now();

  async function maker(name: string): Promise<string> {
    const id = ctx.ids.newId();
    await runSteps(ctx, [queryStep(ctx.db.insert(manufacturers).values({ id, storeId: ctx.storeId, name, createdAt: now(), updatedAt: now() }))]);
    return id;
  }
  async function product(seed: Parameters<typeof seedProduct>[1] & { masterId?: string; codes?: string[] }): Promise<SeededProduct> {
    const p = await seedProduct(ctx, seed);
    const steps = (seed.codes ?? []).map((code) =>
      queryStep(ctx.db.insert(productBarcodes).values({ id: ctx.ids.newId(), storeId: ctx.storeId, productId: p.id, unitId: p.units[0]!.id, code, createdAt: now(), updatedAt: now() })),
    );
    if (seed.masterId !== undefined) steps.push(queryStep(ctx.db.update(products).set({ masterId: seed.masterId, source: 'master' }).where(eq(products.id, p.id))));
    if (steps.length > 0) await runSteps(ctx, steps);
    return p;
  }
  const unitOf = (p: SeededProduct, name: string) => p.units.find((u) => u.name === name)!;

  const fixture: Record<string, SeededProduct> = {};
  let batchOfMaster = '';

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    const abbott = await maker('Abbott');
    const getz = await maker('Getz Pharma');
    fixture.master = await product({ name: 'Augmentin', strength: '625 mg', units: UNITS, masterId: 'm-1' });
    const b = await seedBatch(ctx, { product: fixture.master, packUnit: unitOf(fixture.master, 'Strip'), batchNo: 'B1', expiry: lineSnapshot().expiry, mrpPerPack: 2_500 });
    batchOfMaster = b.id;
    fixture.unitless = await product({ name: 'Ghost', units: [{ name: 'Tablet', factor: 1, deleted: true }], masterId: 'm-2' });
    fixture.coded = await product({ name: 'Flagyl', strength: '400 mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Pack', factor: 10 }], codes: ['8961000'] });
    fixture.abbott = await product({ name: 'Brufen', strength: '400 mg', manufacturerId: abbott, units: [{ name: 'Tablet', factor: 1 }, { name: 'Pack', factor: 100 }, { name: 'Box', factor: 100 }] });
    fixture.getz = await product({ name: 'Brufen', strength: '400 mg', manufacturerId: getz, units: UNITS });
    fixture.calpolA = await product({ name: 'Calpol', strength: '120 mg/5 ml', units: [{ name: 'Bottle', factor: 1 }] });
    fixture.calpolB = await product({ name: 'calpol', strength: '120mg/5ml', units: [{ name: 'Bottle', factor: 1 }] });
    fixture.capsules = await product({ name: 'Amoxil', strength: '250 mg', units: [{ name: 'Capsule', factor: 1 }] });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('goes through master id, barcode and name, proposing the holding unit and the batch', async () => {
    type Case = [string, Parameters<typeof lineSnapshot>[0], Record<string, unknown>];
    const cases: Case[] = [
      [
        'same master id: its strip batch with the same price per tablet is the one',
        { masterId: 'm-1', productName: 'Something else' },
        { kind: 'existing-product', matchedBy: 'master_id', productName: 'Augmentin', unitName: 'Box', unitFactor: 100, batch: 'existing', batchId: '*', unitsCompatible: true, baseUnitName: 'Tablet' },
      ],
      [
        'a master without live units falls through to the barcode, blanks and repeats dropped',
        { masterId: 'm-2', barcodes: [{ code: '  ', unitName: 'Box', unitFactor: 100 }, { code: ' 8961000 ', unitName: 'Box', unitFactor: 100 }, { code: '8961000', unitName: 'Box', unitFactor: 100 }] },
        { kind: 'existing-product', matchedBy: 'barcode', productName: 'Flagyl', unitName: 'Tablet', unitFactor: 1, batch: 'new', batchId: null },
      ],
      [
        'name and strength, narrowed to the same maker; the pack unit named alike wins its factor',
        { productName: ' brufen ', strength: '400MG', manufacturerName: 'GETZ  pharma', packUnit: { name: 'box', factor: 100 } },
        { kind: 'existing-product', matchedBy: 'name', productId: '*getz', unitName: 'Box', unitFactor: 100 },
      ],
      [
        'of the units with the pack factor, the one named like the pack',
        { productName: 'Brufen', strength: '400 mg', manufacturerName: 'Abbott', packUnit: { name: 'Box', factor: 100 } },
        { kind: 'existing-product', matchedBy: 'name', productId: '*abbott', unitName: 'Box' },
      ],
      ['two of one name and strength without a maker to tell them apart', { productName: 'Calpol', strength: '120 mg / 5 ml', manufacturerName: 'Other' }, { kind: 'ambiguous', candidates: 2 }],
      ['a product counting in another unit is still proposed, flagged', { productName: 'Amoxil', strength: '250mg' }, { kind: 'existing-product', unitsCompatible: false, baseUnitName: 'Capsule' }],
      ['nothing of the kind here', { productName: '  Zyrtec ', strength: '10 mg' }, { kind: 'new-product', productName: 'Zyrtec', strength: '10 mg' }],
    ];
    const payload = incomingPayload(cases.map(([, snapshot]) => ({ snapshot })));
    const wrapped = testContext(ctx.storeId, { wrap: {} });
    const proposals = await matchIncomingLines(wrapped, payload);
    expect(wrapped.driver.counts.query, 'products, barcodes, units and batches: one read each').toBe(4);
    cases.forEach(([name, , want], i) => {
      const got = proposals[i] as Record<string, unknown>;
      expect(got.lineId, name).toBe(payload.lines[i]!.id);
      for (const [key, value] of Object.entries(want)) {
        if (key === 'candidates') expect((got.candidates as unknown[]).length, name).toBe(value);
        else if (value === '*') expect(got[key], `${name}: ${key}`).toBe(batchOfMaster);
        else if (typeof value === 'string' && value.startsWith('*')) expect(got[key], `${name}: ${key}`).toBe(fixture[value.slice(1)]!.id);
        else expect(got[key], `${name}: ${key}`).toEqual(value);
      }
    });
  });

  it('matches a hand-picked product, or nothing when it cannot hold stock', async () => {
    const line = incomingPayload([{ snapshot: { productName: 'Zyrtec' } }]).lines[0]!;
    expect(await matchManualProduct(ctx, line, fixture.getz!.id)).toMatchObject({ kind: 'existing-product', matchedBy: 'manual', productId: fixture.getz!.id, lineId: line.id });
    expect(await matchManualProduct(ctx, line, fixture.unitless!.id)).toBeNull();
    expect(await matchManualProduct(ctx, line, 'no-such-product')).toBeNull();
  });
});
