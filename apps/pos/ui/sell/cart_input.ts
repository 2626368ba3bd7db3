// The cart as the selling screen hands it to pricing and to the sale: lines of product, unit,
// quantity and discount, an optional discount on the whole bill, the customer and the doctor.
// Every text here is shown under its field as it stands.
import { z } from 'zod';

import { wholeRupeeAmount } from './whole_rupee_amount';

export const MAX_CART_LINES = 300;
const MAX_LINE_QTY = 100_000;
const ENTER_QTY = 'Enter a quantity';

/** A line or bill discount: whole rupees off, or basis points of the amount. */
export const Discount = z.discriminatedUnion('kind', [
  z.object({ kind: z.literal('amount'), value: wholeRupeeAmount('Enter a discount in rupees') }),
  z.object({
    kind: z.literal('percent'),
    value: z.number().int().min(0, 'Discount cannot be negative').max(10_000, 'Discount cannot be more than 100%'),
  }),
]);
export type Discount = z.output<typeof Discount>;

export const CartLineInput = z.object({
  productId: z.string().min(1),
  unitId: z.string().min(1),
  qty: z
    .number({ required_error: ENTER_QTY, invalid_type_error: ENTER_QTY })
    .int('Enter a whole quantity')
    .min(1, 'Quantity must be at least 1')
    .max(MAX_LINE_QTY, 'Quantity is too large'),
  discount: Discount.nullable().default(null),
});
export type CartLineInput = z.input<typeof CartLineInput>;

export const CartInput = z.object({
  lines: z.array(CartLineInput).max(MAX_CART_LINES, `A sale can have at most ${MAX_CART_LINES} lines`),
  invoiceDiscount: Discount.nullable().default(null),
  customerId: z.string().nullable().default(null),
  doctorName: z.string().trim().max(80, 'Name is too long').default(''),
  roundDown: z.boolean().default(false),
});
export type CartInput = z.input<typeof CartInput>;
/** A cart that passed CartInput, defaults filled in. */
export type ValidCart = z.output<typeof CartInput>;
