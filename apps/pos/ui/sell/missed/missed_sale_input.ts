// What the missed-sale dialog sends: a product of the list (with one of its units) or a typed
// name, how many were asked for, and an optional note. Pure: the dialog may check with it.
import { z } from 'zod';

const WHOLE = 'Enter a whole number';
const TYPE_NAME = 'Type the medicine name';

/** An id chosen from a list, or null when nothing was chosen. */
const chosenId = z.string().min(1).nullable().default(null);

export const MissedSaleInput = z
  .object({
    productId: chosenId,
    name: z.string().trim().max(80, 'Keep the name under 80 characters').default(''),
    qty: z
      .number({ required_error: WHOLE, invalid_type_error: WHOLE })
      .int(WHOLE)
      .min(1, 'At least 1')
      .max(9_999, 'That is too many'),
    unitId: chosenId,
    note: z.string().trim().max(120, 'Keep the note under 120 characters').default(''),
  })
  .superRefine((input, issues) => {
    // A typed name is all that identifies a product-less missed sale.
    if (input.productId === null && input.name.length < 2) {
      issues.addIssue({ code: z.ZodIssueCode.custom, path: ['name'], message: TYPE_NAME });
    }
  });

export type MissedSaleInput = z.input<typeof MissedSaleInput>;
export type ValidMissedSale = z.output<typeof MissedSaleInput>;
