// Noting a missed sale: a customer asked for something the counter could not sell. The row
// names the product (its name as it reads now) or the text the cashier typed, and the quantity
// in base units as well, so the reorder list can add it to what sold.
import {
  assertPermission,
  auditStep,
  contextAt,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { missedSales } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { getProduct, liveUnits } from '../../stock';
import { unitOfProduct } from '../unit_of_product';
import { MissedSaleInput, type ValidMissedSale } from './missed_sale_input';

interface NamedQuantity {
  name: string;
  unitName: string;
  qtyBase: number;
}

/** What the row says of the product: a live product of this store and, when given, one of its units. */
async function productQuantity(ctx: DomainContext, input: ValidMissedSale, productId: string): Promise<NamedQuantity> {
  const product = await getProduct(ctx, productId);
  const units = await liveUnits(ctx, product.id);
  const name = `${product.name} ${product.strength}`.trim();
  if (input.unitId === null) {
    return { name, unitName: units.find((u) => u.isBase)?.name ?? '', qtyBase: input.qty };
  }
  const unit = unitOfProduct(units, input.unitId);
  return { name, unitName: unit.name, qtyBase: input.qty * unit.factor };
}

/** Saves the missed sale for the user on this PC; answers the new row's id. */
export async function recordMissedSale(ctx: DomainContext, user: SessionUser, raw: MissedSaleInput): Promise<string> {
  assertPermission(user, 'sell');
  const input = validateInput(MissedSaleInput, raw);
  const named: NamedQuantity =
    input.productId === null ? { name: input.name, unitName: '', qtyBase: input.qty } : await productQuantity(ctx, input, input.productId);
  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  const id = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(missedSales).values({
        id,
        storeId: ctx.storeId,
        productId: input.productId,
        name: named.name,
        qty: input.qty,
        unitName: named.unitName,
        qtyBase: named.qtyBase,
        note: input.note,
        userId: user.id,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(at, {
      userId: user.id,
      action: 'sale.missed',
      entity: 'missed_sales',
      entityId: id,
      details: { name: named.name, qty: input.qty, unitName: named.unitName },
    }),
  ]);
  return id;
}
