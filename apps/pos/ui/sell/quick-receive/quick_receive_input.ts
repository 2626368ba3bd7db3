// What the quick receive dialog sends: a new batch of one product, counted and priced in one of
// its units. Pure: the dialog may check with it.
import { z } from 'zod';

import { expiryInput } from '../../stock';

const WHOLE = 'Enter a whole number';
const CHOOSE_UNIT = 'Choose a unit';
const ENTER_BATCH = 'Enter the batch number';
const MAX_PRICE_PAISA = 1_000_000_000;

/** Whole paisa from 0 to Rs 10,000,000; `enter` for anything else below the top. */
const paisa = (enter: string, tooLarge: string) =>
  z.number({ required_error: enter, invalid_type_error: enter }).int(enter).min(0, enter).max(MAX_PRICE_PAISA, tooLarge);

export const QuickReceiveInput = z.object({
  productId: z.string().min(1),
  unitId: z.string({ required_error: CHOOSE_UNIT, invalid_type_error: CHOOSE_UNIT }).min(1, CHOOSE_UNIT),
  batchNo: z
    .string({ required_error: ENTER_BATCH, invalid_type_error: ENTER_BATCH })
    .trim()
    .min(1, ENTER_BATCH)
    .max(40, 'Batch number is too long')
    .transform((batchNo) => batchNo.toUpperCase()),
  expiry: expiryInput,
  qty: z
    .number({ required_error: WHOLE, invalid_type_error: WHOLE })
    .int(WHOLE)
    .min(1, 'Quantity must be at least 1')
    .max(100_000, 'Quantity is too large'),
  /** Paisa per chosen unit. */
  mrp: paisa('Enter the MRP', 'MRP is too large'),
  /** Paisa per chosen unit; null when not known. */
  tradePrice: paisa('Enter the trade price', 'Trade price is too large').nullable().default(null),
});

export type QuickReceiveInput = z.input<typeof QuickReceiveInput>;
export type ValidQuickReceive = z.output<typeof QuickReceiveInput>;
