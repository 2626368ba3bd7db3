// The rule for every rupee amount a user types on the selling side (discounts, payments,
// opening and counted cash, refunds): a whole, non-negative number of paisa within the app's
// money limit, in whole rupees. The first three failures speak in the field's own words.
import { z } from 'zod';

import { MAX_MONEY_PAISA } from '../stock';

export function wholeRupeeAmount(message: string) {
  return z
    .number({ required_error: message, invalid_type_error: message })
    .int(message)
    .min(0, message)
    .max(MAX_MONEY_PAISA, 'Amount is too large')
    .multipleOf(100, 'Use whole rupees');
}
