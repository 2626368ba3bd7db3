// A shop that reports its sales to the tax authority, for host tests of the fiscal sender: an
// owner and a cashier with a shift open, the cash account, and Panadol in strips of ten with its
// tax code; the store reports since a minute ago and is linked to the hosted backend the frame
// host was started with, so the worker sends on its own.
import { nativeCommands, sqlStep } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { completeSale, openShift } from '../sell';
import { rowsOf, runSteps, type TestContext } from './frame_host';
import { seedBatch, seedProduct, seedUser, type SeededProduct } from './seeds';

export interface ReportingShop {
  owner: SessionUser;
  cashier: SessionUser;
  /** The built-in cash account's id. */
  cash: string;
  panadol: SeededProduct;
}

const STRIP_PRICE = 9_500;

export async function seedReportingShop(ctx: TestContext): Promise<ReportingShop> {
  const owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
  const cashier = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
  const cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
  await openShift(ctx, cashier, { openingCash: 0 });
  const panadol = await seedProduct(ctx, { name: 'Panadol', strength: '500mg', taxBps: 1_700, units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
  await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: STRIP_PRICE, qty: 1_000 });
  await runSteps(ctx, [
    sqlStep("UPDATE products SET pct_code = '3004.9099' WHERE id = ?", [panadol.id], 1),
    sqlStep("UPDATE store SET fiscal_authority = 'fbr', fiscal_go_live_at = ? WHERE id = ?", [ctx.clock.now() - 60_000, ctx.storeId], 1),
  ]);
  await nativeCommands.cloudLink();
  return { owner, cashier, cash, panadol };
}

/** A strip of Panadol sold for cash by the shop's cashier. */
export async function sellStrip(ctx: TestContext, shop: ReportingShop) {
  const { sale } = await completeSale(
    ctx,
    shop.cashier,
    {
      cart: { lines: [{ productId: shop.panadol.id, unitId: shop.panadol.units[1].id, qty: 1 }] },
      payments: [{ accountId: shop.cash, amount: STRIP_PRICE }],
      creditAmount: 0,
    },
    null,
  );
  return sale;
}
