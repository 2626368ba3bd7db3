// What the customer forms and the payment form send, with the texts shown on their fields, and
// the filter of every customer list. Rupee amounts are paisa in whole rupees.
import { z } from 'zod';

import { MAX_MONEY_PAISA } from '../../stock';
import { wholeRupeeAmount } from '../whole_rupee_amount';

const ENTER_NAME = 'Enter the customer name';
const INVALID_PHONE = 'Enter a valid phone number';
const OPENING_WHOLE = 'Enter the amount in whole rupees';
const CHOOSE_ACCOUNT = 'Choose a payment account';

/** Digits and the marks people write numbers with; at least 7 digits, so a typo'd short number is caught. */
const phone = z
  .string({ invalid_type_error: INVALID_PHONE })
  .trim()
  .max(20, 'Phone number is too long')
  .refine((text) => /^[0-9+\-() ]*$/.test(text) && (text === '' || (text.match(/[0-9]/g)?.length ?? 0) >= 7), INVALID_PHONE)
  .default('');

/** What the customer owed before the shop used this app; absent: leave it as it is. */
const openingBalance = z
  .number({ required_error: OPENING_WHOLE, invalid_type_error: OPENING_WHOLE })
  .int(OPENING_WHOLE)
  .min(0, 'Enter 0 or more')
  .max(MAX_MONEY_PAISA, 'Amount is too large')
  .multipleOf(100, 'Use whole rupees')
  .optional();

export const CustomerInput = z.object({
  name: z
    .string({ required_error: ENTER_NAME, invalid_type_error: ENTER_NAME })
    .trim()
    .min(2, ENTER_NAME)
    .max(80, 'Name is too long'),
  phone,
  creditLimit: wholeRupeeAmount('Enter the credit limit in rupees').default(0),
  notes: z.string().trim().max(200, 'Notes are too long').default(''),
  openingBalance,
});

export type CustomerInput = z.input<typeof CustomerInput>;
export type ValidCustomerInput = z.output<typeof CustomerInput>;

export const CustomerPaymentInput = z.object({
  customerId: z.string().min(1),
  paymentAccountId: z.string({ required_error: CHOOSE_ACCOUNT, invalid_type_error: CHOOSE_ACCOUNT }).min(1, CHOOSE_ACCOUNT),
  amount: wholeRupeeAmount('Enter an amount in rupees').positive('Enter an amount'),
  referenceNo: z.string().trim().max(60, 'Reference is too long').default(''),
  /** Made by the screen once per attempt: the payment's id, so a retry cannot save it twice. */
  paymentId: z.string().trim().min(1).max(64).optional(),
});

export type CustomerPaymentInput = z.input<typeof CustomerPaymentInput>;

export const CustomerFilter = z.object({
  /** Words that must each occur in the name or the phone. */
  query: z.string().default(''),
  /** Inactive customers too; by default only active ones. */
  includeInactive: z.boolean().default(false),
  /** Only customers whose balance is above 0. */
  owingOnly: z.boolean().default(false),
  limit: z.number().int().min(0).default(50),
  offset: z.number().int().min(0).default(0),
});

export type CustomerFilter = z.input<typeof CustomerFilter>;
