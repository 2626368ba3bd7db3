// One cart line priced on its own: the checks that refuse it, the batches that serve it and
// what it costs before any bill discount or rounding.
import { DomainError, DomainErrorCode } from '../data';
import { MAX_STOCK_QTY } from '../stock';
import { emptyFefoList, takeFefo } from './allocate_fefo';
import type { ValidCart } from './cart_input';
import { discountAmount } from './discounts';
import { lineAmount, shownUnitPrice } from './line_amount';
import type { QuoteLine } from './quote';
import type { QuoteFacts } from './quote_reads';

const refuse = (message: string, details?: Record<string, unknown>) =>
  new DomainError(DomainErrorCode.VALIDATION, message, details);

/** Takes the line's stock from the product's shared FEFO list; throws VALIDATION for a line that cannot be sold. */
export function quoteLine(facts: QuoteFacts, line: ValidCart['lines'][number], index: number, now: number): QuoteLine {
  const product = facts.products.get(line.productId);
  if (product === undefined || !product.isActive) throw refuse('A product in the cart is no longer available');
  const unit = facts.units.get(line.unitId);
  if (unit === undefined || unit.productId !== product.id) throw refuse(`Choose a unit of ${product.name}`);
  if (!unit.canSell) throw refuse(`${product.name} is not sold by the ${unit.name}`);
  const qtyBase = line.qty * unit.factor;
  if (qtyBase > MAX_STOCK_QTY) {
    throw refuse(`${product.name}: ${line.qty} ${unit.name} is more stock than the app can handle in one line`, {
      fieldErrors: { [`lines.${index}.qty`]: ['Quantity is too large'] },
    });
  }

  const list = facts.fefo.get(product.id) ?? emptyFefoList();
  const { takes, available, shortBy } = takeFefo(list, qtyBase);
  const { amount, amounts } = lineAmount(takes);
  const allocations = takes.map(({ batch, qtyBase: taken }, i) => ({
    batchId: batch.id,
    batchNo: batch.batchNo,
    expiry: batch.expiry,
    qtyBase: taken,
    packPrice: batch.mrpPerPack,
    packFactor: batch.packFactor,
    unitCostBase: batch.unitCostBase,
    amount: amounts[i],
    discount: 0,
    lineTotal: amounts[i],
    tax: 0,
    nearExpiry: batch.expiry - now <= facts.nearExpiryMs,
  }));
  const lineDiscount = discountAmount(amount, line.discount);
  return {
    index,
    productId: product.id,
    productName: product.name,
    strength: product.strength,
    unitId: unit.id,
    unitName: unit.name,
    unitFactor: unit.factor,
    baseUnitName: product.baseUnitName ?? unit.name,
    qty: line.qty,
    qtyBase,
    // From the earliest batch even when an earlier line used it up.
    unitPrice: shownUnitPrice(list.batches[0], unit.factor),
    taxBps: product.taxBps,
    rxRequired: product.rxRequired,
    controlled: product.controlled,
    allocations,
    shortBy,
    available,
    amount,
    lineDiscount,
    invoiceDiscount: 0,
    discount: lineDiscount,
    lineTotal: amount,
    tax: 0,
    nearExpiry: allocations.some((a) => a.nearExpiry),
  };
}
