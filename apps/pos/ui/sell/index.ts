// The selling area's public entry: what other areas may use.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './escpos';
export {
  apportionRupees,
  apportionSigned,
  includedTax,
  isWholeRupees,
  parseWholeRupees,
  percentInRupees,
  ratioToRupees,
  roundToRupee,
} from './money';
export { wholeRupeeAmount } from './whole_rupee_amount';

// Cart pricing.
export { allocateFefo, type SellableBatch } from './allocate_fefo';
export { roundBillTotal, spreadRounding, type RoundedBill, type RoundingOptions } from './bill_rounding';
export { CartInput, CartLineInput, Discount, MAX_CART_LINES, type ValidCart } from './cart_input';
export { discountAmount, withinDiscountLimit } from './discounts';
export type { BatchAllocation, Quote, QuoteLine } from './quote';
export { quoteCart } from './quote_cart';
