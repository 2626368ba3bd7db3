// What the selling screen sends to save a sale: the cart as priced, how it is paid, what goes
// on the customer's account, the autosave row it ends, and the id the screen made for this
// attempt so that a retry after a lost answer cannot save the sale twice.
import { z } from 'zod';

import { CartInput } from './cart_input';
import { wholeRupeeAmount } from './whole_rupee_amount';

const CHOOSE_ACCOUNT = 'Choose a payment account';

export const PaymentInput = z.object({
  accountId: z.string({ required_error: CHOOSE_ACCOUNT, invalid_type_error: CHOOSE_ACCOUNT }).min(1, CHOOSE_ACCOUNT),
  amount: wholeRupeeAmount('Enter an amount in rupees').positive('Enter an amount'),
  /** What the customer handed over, for cash; null: exactly the amount. */
  received: wholeRupeeAmount('Enter the cash received').nullable().default(null),
  referenceNo: z.string().trim().max(60, 'Reference is too long').default(''),
});

export type PaymentInput = z.input<typeof PaymentInput>;

export const SaleInput = z.object({
  cart: CartInput,
  payments: z.array(PaymentInput).max(10),
  creditAmount: wholeRupeeAmount('Enter the credit amount').default(0),
  heldCartId: z.string().nullable().default(null),
  /** Made by the screen once per attempt; becomes the sale's id. */
  saleId: z.string().trim().min(1).max(64).optional(),
});

export type SaleInput = z.input<typeof SaleInput>;
/** A sale input after validation, defaults filled in. */
export type ValidSaleInput = z.output<typeof SaleInput>;
