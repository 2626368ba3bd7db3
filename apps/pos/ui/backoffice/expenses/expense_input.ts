// What the expense forms send, with the texts shown on their fields, the default categories a
// store starts with, and the calendar-day rules of an expense's date.
import { z } from 'zod';

export const DEFAULT_EXPENSE_CATEGORIES = [
  'Rent',
  'Salaries & wages',
  'Electricity',
  'Gas',
  'Water',
  'Internet & phone',
  'Repairs & maintenance',
  'Transport & delivery',
  'Tea & refreshments',
  'Cleaning',
  'Government fees & licences',
  'Other',
] as const;

const WHOLE_RUPEES = 'Enter a whole rupee amount above 0';
/** Rs 100,000,000 in paisa. */
export const MAX_EXPENSE_PAISA = 10_000_000_000;

export const expenseInput = z.object({
  expenseDate: z.number({ required_error: 'Choose a date', invalid_type_error: 'Choose a date' }).int('Choose a date'),
  categoryId: z.string({ required_error: 'Choose a category' }).trim().min(1, 'Choose a category'),
  amount: z
    .number({ required_error: WHOLE_RUPEES, invalid_type_error: WHOLE_RUPEES })
    .int(WHOLE_RUPEES)
    .min(100, WHOLE_RUPEES)
    .max(MAX_EXPENSE_PAISA, 'Amount is too large')
    .refine((paisa) => paisa % 100 === 0, WHOLE_RUPEES),
  paymentAccountId: z
    .string({ required_error: 'Choose an active payment account' })
    .trim()
    .min(1, 'Choose an active payment account'),
  referenceNo: z.string().trim().max(60, 'Reference is too long').default(''),
  note: z.string().trim().max(200, 'Note is too long').default(''),
});

export type ExpenseInput = z.input<typeof expenseInput>;

export const expenseCategoryInput = z.object({
  name: z.string().trim().min(2, 'Enter a category name').max(40, 'Name is too long'),
});

export type ExpenseCategoryInput = z.input<typeof expenseCategoryInput>;

export const cancelExpenseInput = z.object({
  reason: z.string().trim().min(1, 'Enter a reason').max(200, 'Reason is too long'),
});

export type CancelExpenseInput = z.input<typeof cancelExpenseInput>;

/** 12:00 local time of a calendar day (month 1–12): an expense's stored date, clear of midnight. */
export function localNoon(year: number, month: number, day: number): number {
  return new Date(year, month - 1, day, 12, 0, 0, 0).getTime();
}

/** True when a's local calendar day is later than b's. */
export function isAfterLocalDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  if (x.getFullYear() !== y.getFullYear()) return x.getFullYear() > y.getFullYear();
  if (x.getMonth() !== y.getMonth()) return x.getMonth() > y.getMonth();
  return x.getDate() > y.getDate();
}

/** A category's share of the total, one decimal, as its chip shows it; 0 when nothing was spent. */
export function categoryShare(categoryTotal: number, total: number): number {
  return total > 0 ? Math.round((categoryTotal / total) * 1_000) / 10 : 0;
}
