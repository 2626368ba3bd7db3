// Manufacturers, categories and generics, and a product's salt links, against the real program.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, runSteps, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import { listStrengths, productDetail } from './product_detail';
import {
  createCategory,
  createGeneric,
  createManufacturer,
  deleteCategory,
  listCategories,
  listGenerics,
  listManufacturers,
} from './reference_lists';
import { linkGeneric, unlinkGeneric } from './salts';

describe('reference lists and salt links against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;

  const retire = (table: string, id: string) => runSteps(ctx, [sqlStep(`UPDATE ${table} SET deleted_at = ? WHERE id = ?`, [ctx.clock.now(), id], 1)]);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it.each([
    ['manufacturers', createManufacturer, listManufacturers, 'Manufacturer already exists', 'catalog.manufacturer_created'],
    ['categories', createCategory, listCategories, 'Category already exists', 'catalog.category_created'],
    ['generics', createGeneric, listGenerics, 'Generic already exists', 'catalog.generic_created'],
  ] as const)('%s: adds a name, refuses it again in any case, and revives a retired one with the new spelling', async (table, create, list, taken, action) => {
    const getz = await create(ctx, owner, { name: ' GETZ ' });
    await create(ctx, owner, { name: 'Abbott' });
    expect((await list(ctx)).map((row) => row.name)).toEqual(['Abbott', 'GETZ']);
    await expect(create(ctx, owner, { name: 'getz' })).rejects.toMatchObject({ code: 'CONFLICT', message: taken, details: { fieldErrors: { name: [taken] } } });

    await retire(table, getz.id);
    const revived = await create(ctx, owner, { name: 'Getz' });
    expect(revived).toMatchObject({ id: getz.id, name: 'Getz', deletedAt: null });
    expect((await list(ctx)).map((row) => row.name)).toEqual(['Abbott', 'Getz']);
    expect((await auditRows(ctx, action)).filter((r) => r.entityId === getz.id).map((r) => [r.entity, r.details])).toEqual([
      [table, { name: 'GETZ' }],
      [table, { name: 'Getz' }],
    ]);
  });

  it('deletes a live category only', async () => {
    const category = await createCategory(ctx, owner, { name: 'Syrups' });
    await deleteCategory(ctx, owner, category.id);
    expect((await listCategories(ctx)).map((row) => row.name)).not.toContain('Syrups');
    await expect(deleteCategory(ctx, owner, category.id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Category not found' });
    expect((await auditRows(ctx, 'catalog.category_deleted')).map((r) => [r.entityId, r.details])).toEqual([[category.id, { name: 'Syrups' }]]);
  });

  it('links a salt once with its strength and unlinks it', async () => {
    const product = await seedProduct(ctx, { name: 'Brufen', strength: ' 400mg ' });
    await seedProduct(ctx, { name: 'Brufen Syrup', strength: '100mg/5ml' });
    const ibuprofen = await createGeneric(ctx, owner, { name: 'Ibuprofen' });
    const retired = await createGeneric(ctx, owner, { name: 'Retired salt' });
    await retire('generics', retired.id);

    await linkGeneric(ctx, owner, product.id, { genericId: ibuprofen.id, strength: ' 400mg ' });
    expect((await productDetail(ctx, product.id)).generics).toEqual([{ genericId: ibuprofen.id, strength: '400mg', name: 'Ibuprofen' }]);
    type Refusal = [string, () => Promise<unknown>, Record<string, unknown>];
    const refusals: Refusal[] = [
      ['linked twice', () => linkGeneric(ctx, owner, product.id, { genericId: ibuprofen.id }), { code: 'CONFLICT', message: 'Ibuprofen is already linked to this product' }],
      ['a retired salt', () => linkGeneric(ctx, owner, product.id, { genericId: retired.id }), { code: 'NOT_FOUND', message: 'Salt not found' }],
      ['no salt chosen', () => linkGeneric(ctx, owner, product.id, { genericId: '' }), { code: 'VALIDATION', details: { fieldErrors: { genericId: ['Choose a generic'] } } }],
    ];
    for (const [what, call, want] of refusals) await expect(call(), what).rejects.toMatchObject(want);

    await unlinkGeneric(ctx, owner, product.id, ibuprofen.id);
    expect((await productDetail(ctx, product.id)).generics).toEqual([]);
    await expect(unlinkGeneric(ctx, owner, product.id, ibuprofen.id)).rejects.toMatchObject({
      code: 'NOT_FOUND',
      message: 'This salt is not linked to the product',
    });
    const audits = [...(await auditRows(ctx, 'catalog.generic_linked')), ...(await auditRows(ctx, 'catalog.generic_unlinked'))];
    expect(audits.map((r) => [r.entity, r.details])).toEqual([
      ['product_generics', { productId: product.id, genericId: ibuprofen.id }],
      ['products', { genericId: ibuprofen.id }],
    ]);
    expect(await listStrengths(ctx)).toEqual(['100mg/5ml', '400mg']);
  });
});
