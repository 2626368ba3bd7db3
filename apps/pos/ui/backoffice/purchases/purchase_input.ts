// What the new-bill form and the bill editor's line form send, with the texts shown on their
// fields. Money is integer paisa; invoice and batch numbers are kept trimmed and in capitals,
// as they are printed on the distributor's bill.
import { z } from 'zod';

import { expiryInput } from '../../stock';

/** The most one line may cost per unit (trade price or MRP): Rs 10,000,000. */
export const MAX_LINE_PRICE = 1_000_000_000;
export const MAX_LINE_TAX = 100_000_000_000;
export const MAX_LINE_QTY = 1_000_000;

const CHOOSE_SUPPLIER = 'Choose a supplier';
const ENTER_INVOICE_DATE = 'Enter the invoice date';
const CHOOSE_PRODUCT = 'Choose a product';
const CHOOSE_UNIT = 'Choose a unit';
const ENTER_BATCH = 'Enter a batch number';

const id = (message: string) => z.string({ required_error: message, invalid_type_error: message }).min(1, message);

/** A whole number within bounds, with one text for "not whole" and one for each bound. */
function wholeNumber(texts: { whole: string; min: string; max: string }, min: number, max: number) {
  return z
    .number({ required_error: texts.whole, invalid_type_error: texts.whole })
    .int(texts.whole)
    .min(min, texts.min)
    .max(max, texts.max);
}

export const PurchaseDraftInput = z.object({
  supplierId: id(CHOOSE_SUPPLIER),
  supplierInvoiceNo: z
    .string()
    .trim()
    .max(40, 'Invoice number is too long')
    .transform((text) => text.toUpperCase())
    .default(''),
  invoiceDate: z
    .number({ required_error: ENTER_INVOICE_DATE, invalid_type_error: ENTER_INVOICE_DATE })
    .int(ENTER_INVOICE_DATE),
});

export type PurchaseDraftInput = z.input<typeof PurchaseDraftInput>;

export const PurchaseLineInput = z.object({
  productId: id(CHOOSE_PRODUCT),
  unitId: id(CHOOSE_UNIT),
  batchNo: z
    .string({ required_error: ENTER_BATCH, invalid_type_error: ENTER_BATCH })
    .trim()
    .min(1, ENTER_BATCH)
    .max(40, 'Batch number is too long')
    .transform((text) => text.toUpperCase()),
  expiry: expiryInput,
  qty: wholeNumber(
    { whole: 'Quantity must be a whole number', min: 'Quantity must be at least 1', max: 'Quantity must be at most 1,000,000' },
    1,
    MAX_LINE_QTY,
  ),
  bonusQty: wholeNumber(
    { whole: 'Bonus must be a whole number', min: 'Bonus cannot be negative', max: 'Bonus must be at most 1,000,000' },
    0,
    MAX_LINE_QTY,
  ).default(0),
  tradePrice: z
    .number()
    .int()
    .min(0, 'Trade price cannot be negative')
    .max(MAX_LINE_PRICE, 'Trade price must be at most Rs 10,000,000'),
  discountBps: z.number().int().min(0, 'Discount cannot be negative').max(10_000, 'Discount cannot be more than 100%').default(0),
  tax: z.number().int().min(0, 'Tax cannot be negative').max(MAX_LINE_TAX, 'Tax is too large').default(0),
  mrp: z.number().int().min(0, 'MRP cannot be negative').max(MAX_LINE_PRICE, 'MRP must be at most Rs 10,000,000'),
});

export type PurchaseLineInput = z.input<typeof PurchaseLineInput>;
export type ValidPurchaseLineInput = z.output<typeof PurchaseLineInput>;
