// The rules for the values of user accounts beyond the sign-in fields: discount limits and the
// user's own auto-lock minutes and theme, with the texts shown on their fields.
import { z } from 'zod';

import { THEME_IDS } from '../kit/theme/themes';

export const discountLimitRule = z
  .number({ required_error: 'Enter a number', invalid_type_error: 'Enter a number' })
  .int('Use whole or half percents')
  .min(0, 'The limit cannot be below 0%')
  .max(10_000, 'The limit cannot be above 100%');

export const autoLockMinutesRule = z
  .number({ required_error: 'Enter a number', invalid_type_error: 'Enter a number' })
  .int('Enter whole minutes')
  .min(1, 'At least 1 minute')
  .max(60, 'At most 60 minutes')
  .nullable();

export const themeChoiceRule = z.enum(THEME_IDS, { errorMap: () => ({ message: 'Choose one of the themes' }) }).nullable();

export const OWNER_DISCOUNT_BPS = 10_000;
