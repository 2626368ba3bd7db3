// Barcode links against the real program: linking, moving and removing a code, and a code that
// is still on another product, live, deactivated or deleted.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, runSteps, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { changeBarcodeUnit, linkBarcode, unlinkBarcode } from './barcodes';
import { fnv1a64, generateStoreBarcode, storeBarcodeOf } from './store_barcode';

describe('barcodes against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let seq = 0;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const newCode = () => `89600000${String(++seq).padStart(5, '0')}`;
  const packed = (seed: { isActive?: boolean } = {}) =>
    seedProduct(ctx, { ...seed, units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }, { name: 'Box', factor: 100 }] });

  async function barcodeRows(code: string) {
    const { rows } = await ctx.driver.query(
      'SELECT product_id, unit_id, deleted_at IS NOT NULL FROM product_barcodes WHERE code = ? ORDER BY created_at, rowid',
      [code],
      'all',
    );
    return rows as [string, string, number][];
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('links a trimmed code to a unit, moves it to another unit once, and removes it once', async () => {
    const product = await packed();
    const [tablet, , box] = product.units;
    const code = newCode();
    const row = await linkBarcode(ctx, owner, product.id, { unitId: box.id, code: ` ${code} ` });
    expect(row).toMatchObject({ productId: product.id, unitId: box.id, code, deletedAt: null });
    expect((await auditRows(ctx, 'catalog.barcode_linked')).filter((r) => r.entityId === row.id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'product_barcodes', entityId: row.id, details: { productId: product.id, code } },
    ]);

    const sentBefore = batchesSent();
    await changeBarcodeUnit(ctx, owner, row.id, box.id);
    expect(batchesSent()).toBe(sentBefore);
    await changeBarcodeUnit(ctx, owner, row.id, tablet.id);
    expect(await barcodeRows(code)).toEqual([[product.id, tablet.id, 0]]);
    expect((await auditRows(ctx, 'catalog.barcode_unit_changed')).map((r) => r.details)).toEqual([
      { productId: product.id, code, unit: 'Tablet' },
    ]);

    await unlinkBarcode(ctx, owner, row.id);
    expect(await barcodeRows(code)).toEqual([[product.id, tablet.id, 1]]);
    await expect(unlinkBarcode(ctx, owner, row.id)).rejects.toBeInstanceOf(GuardFailedError);
    await expect(changeBarcodeUnit(ctx, owner, row.id, box.id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Barcode not found' });
    expect(await auditRows(ctx, 'catalog.barcode_unlinked')).toHaveLength(1);
  });

  it('refuses bad input, a unit of another product and an unknown product, writing nothing', async () => {
    const [product, other] = [await packed(), await packed()];
    const code = newCode();
    const sentBefore = batchesSent();
    type Case = [string, () => Promise<unknown>, Record<string, unknown>];
    const cases: Case[] = [
      ['no unit', () => linkBarcode(ctx, owner, product.id, { unitId: ' ', code }), { code: 'VALIDATION', details: { fieldErrors: { unitId: ['Choose a unit'] } } }],
      ['3 characters', () => linkBarcode(ctx, owner, product.id, { unitId: product.units[0].id, code: ' 123 ' }), { code: 'VALIDATION', details: { fieldErrors: { code: ['Barcode is too short'] } } }],
      ['41 characters', () => linkBarcode(ctx, owner, product.id, { unitId: product.units[0].id, code: '1'.repeat(41) }), { code: 'VALIDATION', details: { fieldErrors: { code: ['Barcode is too long'] } } }],
      ['unit of another product', () => linkBarcode(ctx, owner, product.id, { unitId: other.units[0].id, code }), { code: 'VALIDATION', message: 'Choose a unit of this product', details: { fieldErrors: { unitId: ['Choose a unit of this product'] } } }],
      ['unknown product', () => linkBarcode(ctx, owner, 'no-such-product', { unitId: product.units[0].id, code }), { code: 'NOT_FOUND', message: 'Product not found' }],
    ];
    for (const [name, call, want] of cases) await expect(call(), name).rejects.toMatchObject(want);
    const row = await linkBarcode(ctx, owner, product.id, { unitId: product.units[0].id, code });
    await expect(changeBarcodeUnit(ctx, owner, row.id, other.units[0].id)).rejects.toMatchObject({ code: 'VALIDATION', message: 'Choose a unit of this product' });
    expect(batchesSent()).toBe(sentBefore + 1);
  });

  it('refuses a code on a live product, naming it, and retires it from a deleted one', async () => {
    const active = await packed();
    const inactive = await packed({ isActive: false });
    const deleted = await packed();
    const target = await packed();
    const [activeCode, inactiveCode, deletedCode] = [newCode(), newCode(), newCode()];
    await linkBarcode(ctx, owner, active.id, { unitId: active.units[0].id, code: activeCode });
    await linkBarcode(ctx, owner, inactive.id, { unitId: inactive.units[0].id, code: inactiveCode });
    await linkBarcode(ctx, owner, deleted.id, { unitId: deleted.units[0].id, code: deletedCode });
    await runSteps(ctx, [sqlStep('UPDATE products SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), deleted.id], 1)]);

    const refusals: [SeededProduct, string, string][] = [
      [active, activeCode, `This barcode is already linked to ${active.name}`],
      [
        inactive,
        inactiveCode,
        `This barcode is already linked to ${inactive.name}, which is deactivated. Turn it back on in Inventory (Show inactive), or remove the barcode there`,
      ],
    ];
    const sentBefore = batchesSent();
    for (const [owning, code, message] of refusals) {
      await expect(linkBarcode(ctx, owner, target.id, { unitId: target.units[2].id, code })).rejects.toMatchObject({
        code: 'CONFLICT',
        message,
        details: { fieldErrors: { code: [message] } },
      });
      expect(await barcodeRows(code)).toEqual([[owning.id, owning.units[0].id, 0]]);
    }
    expect(batchesSent()).toBe(sentBefore);

    await linkBarcode(ctx, owner, target.id, { unitId: target.units[2].id, code: deletedCode });
    expect(await barcodeRows(deletedCode)).toEqual([
      [deleted.id, deleted.units[0].id, 1],
      [target.id, target.units[2].id, 0],
    ]);
  });

  describe('in-store barcodes', () => {
    const ID = 'fixed-id';
    const codeOfTry = (t: number, id = ID) => storeBarcodeOf(fnv1a64(`${id}:${t}`));

    /** The context with one id for every try and the catalogue's answer per code chosen by the test. */
    function withCatalogue(answer: (code: string) => 'row' | 'none' | 'fail' | 'real', id = ID) {
      const asked: string[] = [];
      const failures: unknown[] = [];
      const driver = {
        ...ctx.driver,
        async query(sql: string, params: readonly unknown[], method: 'all' | 'get' | 'run' | 'values') {
          if (!sql.includes('catalog.')) return ctx.driver.query(sql, params, method);
          const code = String(params[0]);
          asked.push(code);
          const given = answer(code);
          if (given === 'row') return { rows: [1] };
          if (given === 'none') return {};
          if (given === 'fail') throw new Error('no such table: catalog.catalog_items');
          return ctx.driver.query(sql, params, method).catch((failure: unknown) => {
            failures.push(failure);
            throw failure;
          });
        },
      };
      return { ctx: { ...ctx, ids: { newId: () => id }, driver }, asked, failures };
    }

    it('answers 13 digits starting with 2 that pass the EAN-13 check', async () => {
      const code = await generateStoreBarcode(ctx);
      expect(code).toMatch(/^2\d{12}$/);
      const sum = [...code].reduce((total, digit, i) => total + Number(digit) * (i % 2 === 0 ? 1 : 3), 0);
      expect(sum % 10).toBe(0);
    });

    it('passes over a code the store ever used and one the catalogue has; a failing catalogue read is no match', async () => {
      // The first try's code sits on a retired barcode row.
      const product = await packed();
      const old = await linkBarcode(ctx, owner, product.id, { unitId: product.units[0].id, code: codeOfTry(0) });
      await unlinkBarcode(ctx, owner, old.id);

      const real = withCatalogue(() => 'real');
      expect(await generateStoreBarcode(real.ctx)).toBe(codeOfTry(1));
      expect(real).toMatchObject({ asked: [codeOfTry(1)], failures: [] });

      const faked = withCatalogue((code) => (code === codeOfTry(1) ? 'row' : 'fail'));
      expect(await generateStoreBarcode(faked.ctx)).toBe(codeOfTry(2));
      expect(faked.asked).toEqual([codeOfTry(1), codeOfTry(2)]);
    });

    it('gives up with "" after 25 taken codes', async () => {
      const taken = withCatalogue(() => 'row', 'another-id');
      expect(await generateStoreBarcode(taken.ctx)).toBe('');
      expect(taken.asked).toEqual(Array.from({ length: 25 }, (_, t) => codeOfTry(t, 'another-id')));
    });
  });
});
