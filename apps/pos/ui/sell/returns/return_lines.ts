// The returned lines checked against the sale and priced, before anything is written. A sale
// line may be named more than once in one return: the check is on the sum, and each later
// part is priced with the earlier parts counted as already returned. Pure.
import { DomainError, DomainErrorCode } from '../../data';
import type { SaleDetailLine } from '../sale_detail';
import { refundForLine } from './refund_for_line';

export interface RequestedReturnLine {
  saleLineId: string;
  qtyBase: number;
  restock: boolean;
}

export interface PricedReturnLine {
  line: SaleDetailLine;
  qtyBase: number;
  restock: boolean;
  /** Paisa. */
  refund: number;
  /** The line's returned sums this part was priced from: as read, plus this return's earlier parts. */
  returnedQtyBase: number;
  returnedAmount: number;
}

const refuse = (message: string) => new DomainError(DomainErrorCode.VALIDATION, message);

/** VALIDATION for a line not on the sale, or for more of a line than is left to return. */
export function assertReturnable(lines: readonly SaleDetailLine[], requested: readonly Pick<RequestedReturnLine, 'saleLineId' | 'qtyBase'>[]): void {
  const byId = new Map(lines.map((line) => [line.id, line]));
  const totals = new Map<string, number>();
  for (const { saleLineId, qtyBase } of requested) {
    if (!byId.has(saleLineId)) throw refuse('A returned item is not on this sale');
    totals.set(saleLineId, (totals.get(saleLineId) ?? 0) + qtyBase);
  }
  for (const [saleLineId, total] of totals) {
    const line = byId.get(saleLineId) as SaleDetailLine;
    const left = line.qtyBase - line.returnedQtyBase;
    if (total > left) throw refuse(`Only ${left} ${line.baseUnitName} of ${line.productName} can still be returned`);
  }
}

/** The requested lines in their order with their refunds; call after assertReturnable. */
export function priceReturnLines(lines: readonly SaleDetailLine[], requested: readonly RequestedReturnLine[]): PricedReturnLine[] {
  const byId = new Map(lines.map((line) => [line.id, line]));
  const earlier = new Map<string, { qtyBase: number; amount: number }>();
  return requested.map(({ saleLineId, qtyBase, restock }) => {
    const line = byId.get(saleLineId) as SaleDetailLine;
    const before = earlier.get(saleLineId) ?? { qtyBase: 0, amount: 0 };
    const returnedQtyBase = line.returnedQtyBase + before.qtyBase;
    const returnedAmount = line.returnedAmount + before.amount;
    const refund = refundForLine({ qtyBase: line.qtyBase, lineTotal: line.lineTotal, returnedQtyBase, returnedAmount }, qtyBase);
    earlier.set(saleLineId, { qtyBase: before.qtyBase + qtyBase, amount: before.amount + refund });
    return { line, qtyBase, restock, refund, returnedQtyBase, returnedAmount };
  });
}
