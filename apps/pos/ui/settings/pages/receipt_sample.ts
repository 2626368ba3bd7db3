// What the receipt preview prints besides the shop's own details. Receipts are printed in
// English whatever the screen's language, so these are the printed words, not screen texts.
// The sample lines add up to Rs 1,100, so that the Rs 55 discount leaves Rs 1,045.

export const RECEIPT_WORDS = {
  license: 'License # ',
  ntn: 'NTN ',
  strn: 'STRN ',
  item: 'Item',
  qty: 'Qty',
  amount: 'Amount',
  discount: 'Discount',
  total: 'Total',
} as const;

export interface SampleLine {
  name: string;
  qty: number;
  /** Paisa. */
  amount: number;
}

export const SAMPLE_LINES: readonly SampleLine[] = [
  { name: 'Panadol 500mg Tab', qty: 2, amount: 8_000 },
  { name: 'Augmentin 625mg Tab', qty: 1, amount: 52_000 },
  { name: 'Brufen 400mg Tab', qty: 1, amount: 15_000 },
  { name: 'ORS Sachet', qty: 5, amount: 35_000 },
];

export const SAMPLE_DISCOUNT = 5_500;

export function sampleTotal(): number {
  return SAMPLE_LINES.reduce((sum, l) => sum + l.amount, 0) - SAMPLE_DISCOUNT;
}
