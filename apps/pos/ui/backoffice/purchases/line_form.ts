// The bill editor's line form as typed. Every field stays text until "Add line" reads it, so a
// failed add keeps exactly what the owner typed.

export interface LineFormText {
  batchNo: string;
  expiryMonth: string;
  expiryYear: string;
  qty: string;
  bonusQty: string;
  tradePrice: string;
  /** Percent, as typed. */
  discount: string;
  /** Rupees for the whole line. */
  tax: string;
  mrp: string;
}

export type LineFormField = keyof LineFormText;

/** A fresh form, and the form after a line was added: bonus, discount and tax start at "0". */
export const EMPTY_LINE_FORM: Readonly<LineFormText> = Object.freeze({
  batchNo: '',
  expiryMonth: '',
  expiryYear: '',
  qty: '',
  bonusQty: '0',
  tradePrice: '',
  discount: '0',
  tax: '0',
  mrp: '',
});

/** The unit a line is bought in, as the form needs it. */
export interface LineUnit {
  id: string;
  name: string;
  factor: number;
}
