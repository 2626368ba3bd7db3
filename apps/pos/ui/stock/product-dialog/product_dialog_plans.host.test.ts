// The query plans of every statement the product dialog sends, reads and writes, on a small
// generated store (the app never runs ANALYZE, so a plan is the same at any size): a product's
// batches come through a product index with their balances by key, its movements through the
// (store, product) index, and nothing walks a whole table of batches, movements or bill lines.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { readDefaultTaxBps } from '../../kit/store/store_settings';
import { addUser, rowsOf, testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../../test_support/query_plans';
import { adjustStock } from '../adjust_stock';
import { productBatches } from '../batch_reads';
import { setBatchStatus } from '../batch_status';
import { movementHistory } from '../movement_history';
import { getMovement } from '../movement_reads';
import { changeBarcodeUnit, linkBarcode, unlinkBarcode } from '../products/barcodes';
import { createProduct } from '../products/create_product';
import { listStrengths, productDetail } from '../products/product_detail';
import { deleteProduct, setProductActive, updateProduct } from '../products/product_writes';
import { createCategory, createManufacturer, deleteCategory, listCategories, listGenerics, listManufacturers } from '../products/reference_lists';
import { linkGeneric, unlinkGeneric } from '../products/salts';
import { generateStoreBarcode } from '../products/store_barcode';
import { addUnit, removeUnit, updateUnit } from '../products/units';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const BIG_TABLES = ['batches', 'stock_movements', 'sale_lines', 'purchase_lines'];

describe('product dialog query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 30, { products: 30, batches: 90, movements: 600, sales: 40 }));
    const owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    const [[stocked, batchId]] = (await rowsOf(ctx, 'SELECT b.product_id, b.id FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id WHERE bb.qty_on_hand > 5 LIMIT 1')) as [string, string][];
    const w = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });

    // Opening a product, and the form's lists.
    await Promise.all([productDetail(w, stocked), productBatches(w, stocked), movementHistory(w, stocked, 50)]);
    await Promise.all([listStrengths(w), listManufacturers(w), listCategories(w), listGenerics(w), readDefaultTaxBps(w), generateStoreBarcode(w)]);
    // A new product with everything the form sends, then every change the sections make.
    const maker = await createManufacturer(w, owner, { name: 'Getz Pharma' });
    const category = await createCategory(w, owner, { name: 'Analgesics' });
    const made = await createProduct(w, owner, {
      name: 'Panamol',
      strength: '500mg',
      manufacturerId: maker.id,
      categoryId: category.id,
      baseUnitName: 'tablet',
      packUnitName: 'strip',
      packSize: 10,
      boxUnitName: 'box',
      boxSize: 20,
      salts: [{ name: 'Paracetamol', strength: '500mg' }],
      barcode: '89012345',
    });
    const detail = await productDetail(w, made.id);
    await updateProduct(w, owner, made.id, { name: 'Panamol', strength: '500mg', reorderLevel: 20 });
    await setProductActive(w, owner, made.id, false);
    const pack = await addUnit(w, owner, made.id, { name: 'carton', factor: 2_000 });
    await updateUnit(w, owner, pack.id, { name: 'carton', canSell: false, canBuy: true });
    const code = await linkBarcode(w, owner, made.id, { unitId: pack.id, code: '89054321' });
    await changeBarcodeUnit(w, owner, code.id, detail.units[0].id);
    await unlinkBarcode(w, owner, code.id);
    await removeUnit(w, owner, pack.id);
    await unlinkGeneric(w, owner, made.id, detail.generics[0].genericId);
    await linkGeneric(w, owner, made.id, { genericId: detail.generics[0].genericId, strength: '500mg' });
    await deleteCategory(w, owner, category.id);
    await deleteProduct(w, owner, made.id);
    // The stock section's writes and its lookup of a lost adjustment.
    const movementId = await adjustStock(w, owner, { batchId, qtyBase: -1, reason: 'Damaged', movementId: 'adjust-1' });
    await getMovement(w, movementId);
    await setBatchStatus(w, owner, batchId, 'blocked');
    sent.push(...sentStatements(w.driver));
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no table of batches, movements or bill lines, and reads a product through its indexes', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    for (const { sql, plan } of plans) {
      for (const table of BIG_TABLES) {
        expect(scannedTables({ sql, plan }), `${sql}\n${plan}`).not.toContain(table);
        // A search by the store alone walks every row the store has: as slow as a scan.
        expect(plan, sql).not.toMatch(new RegExp(`SEARCH ${table} USING (COVERING )?INDEX \\w+ \\(store_id=\\?\\)`));
      }
    }
    const reads = (pattern: RegExp) => plans.filter((p) => pattern.test(p.sql) && /^select/i.test(p.sql));
    const batchList = reads(/from "batches" left join "batch_balances"/);
    expect(batchList.length).toBeGreaterThan(0);
    for (const { sql, plan } of batchList) {
      expect(plan, sql).toMatch(/SEARCH batches USING INDEX (idx_batches_store_product|batches_product_idx)/);
      expect(plan, sql).toMatch(/SEARCH batch_balances USING (INDEX sqlite_autoindex_batch_balances_1|PRIMARY KEY|INTEGER PRIMARY KEY) \(batch_id=\?\)/);
    }
    const history = reads(/from "stock_movements" (left |inner )?join "batches"/);
    expect(history.length).toBeGreaterThan(0);
    for (const { sql, plan } of history) expect(plan, sql).toMatch(/SEARCH stock_movements USING INDEX idx_stock_movements_store_product/);
  });
});
