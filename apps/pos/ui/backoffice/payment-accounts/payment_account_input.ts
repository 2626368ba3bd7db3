// What the account form sends, with the texts shown on its fields. The built-in cash drawer is
// the only "cash" account, so a new or changed account is a bank, a wallet or a card machine.
import { z } from 'zod';

export const EDITABLE_ACCOUNT_TYPES = ['wallet', 'bank', 'card'] as const;

export type EditableAccountType = (typeof EDITABLE_ACCOUNT_TYPES)[number];

export const NEEDS_ACCOUNT_NO = 'Add the account number to show it on receipts';

export const paymentAccountInput = z
  .object({
    name: z.string().trim().min(2, 'Enter an account name').max(40, 'Name is too long'),
    type: z.enum(EDITABLE_ACCOUNT_TYPES),
    accountTitle: z.string().trim().max(60, 'Title is too long').default(''),
    accountNo: z.string().trim().max(34, 'Account number is too long').default(''),
    requireReference: z.boolean().default(false),
    showOnReceipt: z.boolean().default(false),
  })
  .superRefine((input, issues) => {
    // A receipt's "Pay to" line is useless without a number to pay into.
    if (input.showOnReceipt && input.accountNo === '') {
      issues.addIssue({ code: z.ZodIssueCode.custom, path: ['accountNo'], message: NEEDS_ACCOUNT_NO });
    }
  });

export type PaymentAccountInput = z.input<typeof paymentAccountInput>;
