// printReceiptA4: a receipt on an A4 page through the print dialog, for a PC without a receipt
// printer and for duplicates asked from the palette or the reports. Only a reported sale prints
// the registration number, so the fiscal connection is asked only then.
import { softwareRegistrationNo } from './fiscal_connection';
import { printHtml } from '../../kit/print/print_html';
import type { ReceiptData } from './receipt_data';
import { renderReceiptHtml } from './receipt_html';

export async function printReceiptA4(receipt: ReceiptData): Promise<void> {
  const registrationNo = receipt.fiscal?.status === 'accepted' ? await softwareRegistrationNo() : null;
  printHtml(renderReceiptHtml(receipt, { softwareRegistrationNo: registrationNo }));
}
