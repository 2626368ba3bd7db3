// What the product, unit, barcode, salt and reference-list forms send, with the texts shown on
// their fields. Strings are trimmed before any length test. Pure: the forms may check with them
// before sending.
import { z } from 'zod';

const LETTER = /\p{L}/u;
const NOT_A_WORD = 'Use a word like strip, box or bottle, not a number';
const UNIT_NAME_TOO_LONG = 'Unit name is too long';
const WHOLE = 'Enter a whole number';

/** A whole number; `notANumber` is shown for a missing or non-numeric value. */
const whole = (notANumber: string, notWhole = notANumber) =>
  z.number({ required_error: notANumber, invalid_type_error: notANumber }).int(notWhole);

const text = (max: number, tooLong: string) => z.string().trim().max(max, tooLong);

/**
 * A unit name of at most 20 characters with at least one letter (any script); empty passes only
 * when `emptyMessage` is null. One message at a time, so the form shows the one that matters.
 */
function unitName(emptyMessage: string | null) {
  return z
    .string({ required_error: emptyMessage ?? undefined })
    .trim()
    .superRefine((name, issues) => {
      const fail = (message: string) => issues.addIssue({ code: z.ZodIssueCode.custom, message });
      if (name === '') {
        if (emptyMessage !== null) fail(emptyMessage);
      } else if (name.length > 20) {
        fail(UNIT_NAME_TOO_LONG);
      } else if (!LETTER.test(name)) {
        fail(NOT_A_WORD);
      }
    });
}

/** An id chosen from a list; empty text (or nothing) means none. */
const optionalId = z
  .string()
  .trim()
  .nullish()
  .transform((id) => (id ? id : null));

/** The fields a product has; each absent one takes its default. */
export const productFields = z.object({
  name: z
    .string({ required_error: 'Enter a product name', invalid_type_error: 'Enter a product name' })
    .trim()
    .min(2, 'Enter a product name')
    .max(120, 'Name is too long'),
  strength: text(40, 'Strength is too long').default(''),
  dosageForm: text(40, 'Dosage form is too long').default(''),
  manufacturerId: optionalId,
  categoryId: optionalId,
  taxBps: whole('Enter the tax %')
    .min(0, 'Tax cannot be negative')
    .max(10_000, 'Tax cannot be more than 100%')
    .default(0),
  rxRequired: z.boolean().default(false),
  controlled: z.boolean().default(false),
  reorderLevel: whole(WHOLE).min(0, 'Cannot be negative').max(10_000_000, 'Too large').default(0),
  rackLocation: text(40, 'Rack location is too long').default(''),
  pctCode: text(8, 'PCT code is too long')
    .regex(/^\d*$/, 'Use up to 8 digits, no dots')
    .default(''),
});

export const productUpdateInput = productFields;
export type ProductInput = z.input<typeof productUpdateInput>;
export type ProductFields = z.output<typeof productFields>;

export const saltInput = z.object({
  name: z
    .string({ required_error: 'Enter the salt', invalid_type_error: 'Enter the salt' })
    .trim()
    .min(2, 'Enter the salt')
    .max(80, 'Salt name is too long'),
  strength: text(40, 'Strength is too long').default(''),
});

const barcodeCode = z.string().trim().min(4, 'Barcode is too short').max(40, 'Barcode is too long');

/** A new product with up to three units (base, strip, box), its salts and one barcode. */
export const productCreateInput = productFields.extend({
  baseUnitName: unitName('Enter the smallest unit sold, e.g. tablet'),
  packUnitName: unitName(null).default(''),
  packSize: whole('Enter how many are in a strip', WHOLE)
    .min(2, 'A strip holds at least 2')
    .max(10_000, 'A strip holds at most 10,000')
    .nullish(),
  boxUnitName: unitName(null).default(''),
  boxSize: whole('Enter how many strips are in a box', WHOLE)
    .min(1, 'A box holds at least 1')
    .max(1_000, 'Box size must be at most 1,000')
    .nullish(),
  salts: z.array(saltInput).max(10, 'Up to 10 salts').default([]),
  barcode: z
    .string()
    .trim()
    .refine((code) => code === '' || code.length >= 4, 'Barcode is too short')
    .refine((code) => code.length <= 40, 'Barcode is too long')
    .default(''),
});

export type ProductCreateInput = z.input<typeof productCreateInput>;
export type ProductCreateFields = z.output<typeof productCreateInput>;

const unitFactor = whole(WHOLE).min(1, 'Factor must be at least 1').max(10_000, 'Factor must be at most 10,000');

export const unitAddInput = z.object({
  name: unitName('Enter a unit name'),
  factor: unitFactor,
  isBase: z.boolean().default(false),
  canSell: z.boolean().default(true),
  canBuy: z.boolean().default(true),
});

export type UnitAddInput = z.input<typeof unitAddInput>;

/** A unit's change; the factor only when it is to change. */
export const unitUpdateInput = z.object({
  name: unitName('Enter a unit name'),
  canSell: z.boolean().default(true),
  canBuy: z.boolean().default(true),
  factor: unitFactor.optional(),
});

export type UnitUpdateInput = z.input<typeof unitUpdateInput>;

const chosen = (message: string) =>
  z.string({ required_error: message, invalid_type_error: message }).trim().min(1, message);

export const barcodeLinkInput = z.object({
  unitId: chosen('Choose a unit'),
  code: barcodeCode,
});

export type BarcodeLinkInput = z.input<typeof barcodeLinkInput>;

export const barcodeUnitInput = z.object({ unitId: chosen('Choose a unit') });

export const genericLinkInput = z.object({
  genericId: chosen('Choose a generic'),
  strength: text(40, 'Strength is too long').default(''),
});

export type GenericLinkInput = z.input<typeof genericLinkInput>;

/** A manufacturer, category or generic. */
export const referenceNameInput = z.object({
  name: z
    .string({ required_error: 'Enter a name', invalid_type_error: 'Enter a name' })
    .trim()
    .min(2, 'Enter a name')
    .max(80, 'Name is too long'),
});

export type ReferenceNameInput = z.input<typeof referenceNameInput>;
