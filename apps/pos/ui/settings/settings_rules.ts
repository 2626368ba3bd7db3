// The rules the settings services check before saving, with the texts shown on their fields.
// Pure: the pages may use them to check a form before it is sent.
import { z } from 'zod';

import { THEME_IDS } from '../kit/theme/themes';

/** The base64 size of a 300 KB (307,200-byte) image plus room for its data-address prefix. */
export const MAX_LOGO_CHARS = 409_632;
const LOGO_PATTERN = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/;

const whole = (message: string) => z.number({ required_error: message, invalid_type_error: message }).int(message);

const logoRule = z
  .string()
  .nullable()
  .superRefine((value, ctx) => {
    if (value === null) return;
    // A wrong type is told first: a smaller file of the same type would not help.
    if (!LOGO_PATTERN.test(value)) {
      ctx.addIssue({ code: z.ZodIssueCode.custom, message: 'Logo must be a PNG, JPG or WebP image' });
    } else if (value.length > MAX_LOGO_CHARS) {
      ctx.addIssue({ code: z.ZodIssueCode.custom, message: 'Logo must be smaller than 300 KB' });
    }
  })
  .default(null);

export const brandColorRule = z
  .string()
  .regex(/^#[0-9a-fA-F]{6}$/, 'Pick a colour')
  .transform((c) => c.toLowerCase());

export const storeDetailsRules = z.object({
  storeName: z.string().trim().max(120, 'Pharmacy name is too long').default(''),
  drugLicenseNo: z.string().trim().max(60, 'License number is too long').default(''),
  address: z.string().trim().min(5, 'Enter the full shop address').max(200, 'Address is too long'),
  phone: z.string().trim().regex(/^[0-9+\-\s()]{7,20}$/, 'Enter a valid phone number'),
  ntn: z.string().trim().max(20, 'NTN is too long').default(''),
  strn: z.string().trim().max(20, 'STRN is too long').default(''),
  logo: logoRule,
  /** Not on the form: left out, the stored colour stays. */
  brandColor: brandColorRule.optional(),
  receiptFooter: z.string().trim().max(160, 'Keep the footer under 160 characters').default(''),
});

export type StoreDetailsInput = z.input<typeof storeDetailsRules>;

export const preferencesRules = z.object({
  expiryAlertDays: whole('Enter a whole number').min(30, 'At least 30 days').max(365, 'At most 365 days'),
  defaultTaxBps: whole('Enter a number').min(0, 'Enter a number').max(10_000, 'Enter a number'),
  invoicePrefix: z
    .string()
    .transform((p) => p.trim().toUpperCase())
    .pipe(z.string().regex(/^[A-Z]{2,6}$/, 'Use 2–6 letters')),
  autoLockMinutes: whole('Enter whole minutes').min(1, 'At least 1 minute').max(60, 'At most 60 minutes'),
  useShifts: z.boolean().optional(),
  stripFirst: z.boolean().optional(),
  roundTotals: z.boolean().optional(),
});

export type PreferencesInput = z.input<typeof preferencesRules>;

export const storeThemeRules = z.object({
  theme: z.enum(THEME_IDS, { errorMap: () => ({ message: 'Choose one of the themes' }) }),
});
