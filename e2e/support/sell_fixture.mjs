// The selling screen's fixture store for browser tests, seeded as plans: products with units,
// barcodes and batches (each batch with its opening movement), an open shift, and a scan as a
// scanner types it.
import { runSteps, uuidV7 } from './store.mjs';

/** The last day of the month `months` from now, as batches store their expiry. */
export const expiryIn = (months) => {
  const now = new Date();
  return Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + months + 1, 0);
};

/**
 * One product with its units (name, factor, and `false` for a unit that cannot be bought; the
 * first is the base), batches and barcodes. Answers the steps with the ids of the product, its
 * units and its batches, in the order given.
 */
export function productSteps(storeId, { name, strength, units, batches = [], barcodes = [] }, at) {
  const id = uuidV7(at);
  const unitIds = units.map((_, i) => uuidV7(at + 1 + i));
  const batchIds = batches.map((_, i) => uuidV7(at + 10 + i));
  const steps = [
    {
      sql: 'INSERT INTO products (id, store_id, name, strength, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)',
      params: [id, storeId, name, strength, at, at],
      expectChanges: 1,
    },
    ...units.map(([unit, factor, canBuy = true], i) => ({
      sql: 'INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, can_buy, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      params: [unitIds[i], storeId, id, unit, factor, i === 0 ? 1 : 0, canBuy ? 1 : 0, at, at],
      expectChanges: 1,
    })),
    ...barcodes.map(([code, unit]) => ({
      sql: 'INSERT INTO product_barcodes (id, store_id, product_id, unit_id, code, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      params: [uuidV7(at), storeId, id, unitIds[units.findIndex(([u]) => u === unit)], code, at, at],
      expectChanges: 1,
    })),
    ...batches.flatMap(({ batchNo, expiry, packUnit, mrp, qty }, i) => {
      const batchId = batchIds[i];
      return [
        {
          sql:
            'INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, created_at, updated_at) ' +
            'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
          params: [batchId, storeId, id, batchNo, expiry, unitIds[units.findIndex(([u]) => u === packUnit)], mrp, Math.round(mrp * 0.8), 700, at, at],
          expectChanges: 1,
        },
        {
          sql: "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES (?, ?, ?, ?, ?, 'opening', ?)",
          params: [uuidV7(at + 20 + i), storeId, batchId, id, qty, at],
          expectChanges: 1,
        },
      ];
    }),
  ];
  return { id, unitIds, batchIds, steps };
}

/** The user's open shift on a PC, opened at `at` with no cash counted. */
export function openShiftStep(storeId, userId, deviceId, at) {
  return {
    sql: 'INSERT INTO shifts (id, store_id, user_id, opened_at, opening_cash, device_id, created_at, updated_at) VALUES (?, ?, ?, ?, 0, ?, ?, ?)',
    params: [uuidV7(at), storeId, userId, at, deviceId, at, at],
    expectChanges: 1,
  };
}

/** A scanner: the code typed fast, then Enter, into whatever has the focus. */
export async function scan(page, code) {
  await page.keyboard.type(code, { delay: 8 });
  await page.keyboard.press('Enter');
}

/**
 * Puts one product on `host`'s store: sold by the tablet at Rs 10, scanned as `code`, 100 tablets
 * in one batch that expires in a year. Answers its id.
 */
export async function stockTablets(host, storeId, { name, strength, code, batchNo }) {
  const product = productSteps(
    storeId,
    {
      name,
      strength,
      units: [['Tablet', 1]],
      barcodes: [[code, 'Tablet']],
      batches: [{ batchNo, expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty: 100 }],
    },
    Date.now() - 60_000,
  );
  await runSteps(host, product.steps);
  return product.id;
}
