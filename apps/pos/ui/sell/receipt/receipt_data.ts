// ReceiptData: one receipt as a plain record, read back from a saved sale (or return) and laid
// out by the thermal and the A4 renderers. It carries no printer settings; those are given to
// the renderers separately. Money is integer paisa, times are epoch milliseconds.

/** The fee line printed when the store charges the tax authority's service fee: Rs 1. */
export const FISCAL_SERVICE_FEE_PAISA = 100;

export interface ReceiptLine {
  name: string;
  qtyText: string;
  /** Price before discounts. */
  amount: number;
  /** Line discount; negative for a rounding-up share. */
  discount: number;
  lineTotal: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  received: number;
  change: number;
  referenceNo: string | null;
}

/** An account customers may pay into, printed so they know where to send money. */
export interface PayToAccount {
  name: string;
  title: string;
  accountNo: string;
}

export type ReceiptFiscal =
  | { status: 'accepted'; invoiceNo: string; qrPayload: string; serviceFee: number; sandbox: boolean }
  | { status: 'pending'; sandbox: boolean };

/** The shop's name, licence number and the credit line, as the settings hold them now. */
export interface ReceiptBrand {
  storeName: string;
  drugLicenseNo: string;
  vendorCredit: string | null;
}

export interface ReceiptData {
  kind: 'sale' | 'return';
  duplicate: boolean;
  storeName: string;
  drugLicenseNo: string;
  address: string;
  phone: string;
  ntn: string;
  strn: string;
  /** An image source the page can show (the A4 header); null without a logo. */
  logo: string | null;
  footer: string;
  number: string;
  /** The invoice a return is against; null for a sale. */
  originalInvoiceNo: string | null;
  date: number;
  /** Empty when the cashier's account is unknown. */
  cashierName: string;
  counterName: string | null;
  customerName: string | null;
  doctorName: string | null;
  lines: ReceiptLine[];
  subtotal: number;
  /** Negative for a rounding-up "Round off". */
  discount: number;
  tax: number;
  total: number;
  payments: ReceiptPayment[];
  payTo: PayToAccount[];
  customerBalance: number | null;
  vendorCredit: string | null;
  fiscal: ReceiptFiscal | null;
}
