// The credit a return proposes for a batch: what the returned units cost, at the batch's average
// cost per base unit (1/10,000 paisa), in paisa with halves rounded up. The product of cost and
// quantity passes 2^53 long before the answer does, so it is worked out in exact integers.
import { costValue } from '../../stock';

export function suggestedCredit(unitCostBase: number, qtyBase: number): number {
  return costValue(qtyBase, unitCostBase);
}
