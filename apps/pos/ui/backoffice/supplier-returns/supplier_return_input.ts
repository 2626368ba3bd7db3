// What a supplier return sends: the supplier, why the goods go back, an optional note in the
// user's own words, the batches with their base quantities and the credit asked for each, and
// the id the dialog made for this attempt so that a retry after a lost answer is recognised.
import { z } from 'zod';

import { PURCHASE_RETURN_REASONS } from '../../data/schema';
import { MAX_MONEY_PAISA, MAX_STOCK_QTY } from '../../stock';

const CHOOSE_SUPPLIER = 'Choose a supplier';
const CHOOSE_BATCH = 'Choose a batch';
const AT_LEAST_ONE = 'Quantity must be at least 1';

export const SupplierReturnLineInput = z.object({
  batchId: z.string({ required_error: CHOOSE_BATCH, invalid_type_error: CHOOSE_BATCH }).min(1, CHOOSE_BATCH),
  /** Base units. */
  qtyBase: z
    .number({ required_error: AT_LEAST_ONE, invalid_type_error: AT_LEAST_ONE })
    .int()
    .min(1, AT_LEAST_ONE)
    .max(MAX_STOCK_QTY, 'Quantity is out of range'),
  /** The credit asked for this batch, in paisa; 0 sends goods back without credit. */
  amount: z.number().int().min(0, 'Amount cannot be negative').max(MAX_MONEY_PAISA, 'Amount is too large'),
});

export const SupplierReturnInput = z.object({
  supplierId: z.string({ required_error: CHOOSE_SUPPLIER, invalid_type_error: CHOOSE_SUPPLIER }).min(1, CHOOSE_SUPPLIER),
  reason: z.enum(PURCHASE_RETURN_REASONS),
  note: z.string().trim().max(200, 'Keep the reason under 200 characters').default(''),
  lines: z.array(SupplierReturnLineInput).min(1, 'Add at least one line'),
  /** Made by the dialog once per payload; becomes the return's id. */
  returnId: z.string().trim().min(1).max(64).optional(),
});

export type SupplierReturnInput = z.input<typeof SupplierReturnInput>;
/** A return input after validation, defaults filled in. */
export type ValidSupplierReturnInput = z.output<typeof SupplierReturnInput>;
export type SupplierReturnLineInput = z.input<typeof SupplierReturnLineInput>;
export type SupplierReturnReason = (typeof PURCHASE_RETURN_REASONS)[number];
