// What the transfer screens send to start a draft and to put a batch on it. Texts are trimmed
// before their lengths are checked, so a branch id of spaces is no branch.
import { z } from 'zod';

const CHOOSE_BRANCH = 'Choose a branch';
const CHOOSE_BATCH = 'Choose a batch';
const WHOLE_NUMBER = 'Quantity must be a whole number';

/** The most one line may take out of one batch, in base units. */
export const MAX_TRANSFER_LINE_QTY = 1_000_000;

export const TransferDraftInput = z.object({
  toStoreId: z
    .string({ required_error: CHOOSE_BRANCH, invalid_type_error: CHOOSE_BRANCH })
    .trim()
    .min(1, CHOOSE_BRANCH)
    .max(64),
  toStoreName: z.string().trim().max(120, 'Branch name is too long').default(''),
  note: z.string().trim().max(200, 'Note is too long').default(''),
});

export type TransferDraftInput = z.input<typeof TransferDraftInput>;
export type ValidTransferDraftInput = z.output<typeof TransferDraftInput>;

export const TransferLineInput = z.object({
  batchId: z.string({ required_error: CHOOSE_BATCH, invalid_type_error: CHOOSE_BATCH }).min(1, CHOOSE_BATCH),
  qtyBase: z
    .number({ required_error: WHOLE_NUMBER, invalid_type_error: WHOLE_NUMBER })
    .int(WHOLE_NUMBER)
    .min(1, 'Quantity must be at least 1')
    .max(MAX_TRANSFER_LINE_QTY, 'Quantity must be at most 1,000,000'),
});

export type TransferLineInput = z.input<typeof TransferLineInput>;
export type ValidTransferLineInput = z.output<typeof TransferLineInput>;
