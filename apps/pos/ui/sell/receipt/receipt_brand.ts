// The shop's name, licence number and the maker's credit line as a receipt prints them, taken
// from what the page already holds so that printing never waits for a read. Name and number are
// "" until the shop enters them.
import { printedCreditLine } from '../../kit/contact/credit_line';
import { appStore } from '../../kit/store/app_store';
import type { ReceiptBrand } from './receipt_data';

export function receiptBrand(): ReceiptBrand {
  const { store, appInfo } = appStore.getState();
  return {
    storeName: store?.storeName ?? '',
    drugLicenseNo: store?.drugLicenseNo ?? '',
    vendorCredit: printedCreditLine(appInfo),
  };
}
