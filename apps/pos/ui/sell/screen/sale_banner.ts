// The banner of the last completed sale and the change it shows.
import type { ReceiptData } from '../receipt/receipt_data';

export interface SaleBannerState {
  saleId: string;
  invoiceNo: string;
  total: number;
  change: number;
  /** null when the receipt could not be built. */
  receipt: ReceiptData | null;
  printFailed: boolean;
}

/** The commit's change, else what the receipt's payments hand back, else 0. */
export function bannerChange(committed: number | null, receipt: ReceiptData | null): number {
  if (committed !== null) return committed;
  return receipt?.payments.reduce((sum, payment) => sum + payment.change, 0) ?? 0;
}
