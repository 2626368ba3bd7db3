// What the return dialog sends to save a return: the sale, the lines and quantities given
// back, where the money goes (an account, or the customer's account when null), the reason,
// the cashier, and the id the dialog made for this attempt so that a retry after a lost answer
// cannot return the same items twice.
import { z } from 'zod';

const AT_LEAST_ONE = 'Quantity must be at least 1';

export const ReturnLineInput = z.object({
  saleLineId: z.string().min(1),
  qtyBase: z
    .number({ required_error: AT_LEAST_ONE, invalid_type_error: AT_LEAST_ONE })
    // One message for a fraction and for less than 1, never both.
    .refine((qty) => Number.isInteger(qty) && qty >= 1, AT_LEAST_ONE),
  /** false: the item goes to damage instead of back on the shelf. */
  restock: z.boolean().default(true),
});

export const ReturnInput = z.object({
  saleId: z.string().min(1),
  lines: z.array(ReturnLineInput).min(1, 'Choose at least one item to return'),
  /** null: credit to the sale's customer. */
  refundAccountId: z.string().nullable(),
  reason: z.string().trim().max(200, 'Reason is too long').default(''),
  /** The signed-in cashier; null: the approving owner. */
  cashierId: z.string().nullable().default(null),
  /** Made by the dialog once per attempt; becomes the return's id. */
  returnId: z.string().trim().min(1).max(64).optional(),
});

export type ReturnInput = z.input<typeof ReturnInput>;
/** A return input after validation, defaults filled in. */
export type ValidReturnInput = z.output<typeof ReturnInput>;
