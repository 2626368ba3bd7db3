// What the supplier form and the pay / money-received form send, with the text each check shows
// on its field. Amounts are paisa: an opening balance is whole rupees, a payment may carry paisa.
import { z } from 'zod';

import { MAX_MONEY_PAISA } from '../../stock';

const ENTER_NAME = 'Enter a supplier name';
const INVALID_PHONE = 'Enter a valid phone number';
const OPENING_NOT_NUMBER = 'Enter the amount in whole rupees';
const CHOOSE_SUPPLIER = 'Choose a supplier';
const CHOOSE_ACCOUNT = 'Choose a payment account';
const ENTER_AMOUNT = 'Enter an amount';

const trimmed = (max: number, tooLong: string) => z.string().trim().max(max, tooLong).default('');

export const SupplierInput = z.object({
  name: z
    .string({ required_error: ENTER_NAME, invalid_type_error: ENTER_NAME })
    .trim()
    .min(2, ENTER_NAME)
    .max(80, 'Name is too long'),
  phone: z
    .string({ invalid_type_error: INVALID_PHONE })
    .trim()
    .max(20, 'Phone number is too long')
    .regex(/^[0-9+\-() ]*$/, INVALID_PHONE)
    .default(''),
  address: trimmed(200, 'Address is too long'),
  ntn: trimmed(20, 'NTN is too long'),
  /** What the store owed the supplier before it used this app; absent: leave it as it is. */
  openingBalance: z
    .number({ required_error: OPENING_NOT_NUMBER, invalid_type_error: OPENING_NOT_NUMBER })
    .int('Use whole rupees')
    .multipleOf(100, 'Use whole rupees')
    .min(0, 'Enter 0 or more')
    .max(MAX_MONEY_PAISA, 'Amount is too large')
    .optional(),
});

export type SupplierInput = z.input<typeof SupplierInput>;
export type ValidSupplierInput = z.output<typeof SupplierInput>;

export const SupplierPaymentInput = z.object({
  supplierId: z.string({ required_error: CHOOSE_SUPPLIER, invalid_type_error: CHOOSE_SUPPLIER }).min(1, CHOOSE_SUPPLIER),
  paymentAccountId: z.string({ required_error: CHOOSE_ACCOUNT, invalid_type_error: CHOOSE_ACCOUNT }).min(1, CHOOSE_ACCOUNT),
  amount: z
    .number({ required_error: ENTER_AMOUNT, invalid_type_error: ENTER_AMOUNT })
    .int(ENTER_AMOUNT)
    .min(1, ENTER_AMOUNT)
    .max(MAX_MONEY_PAISA, 'Amount is too large'),
  referenceNo: trimmed(60, 'Reference is too long'),
});

export type SupplierPaymentInput = z.input<typeof SupplierPaymentInput>;
