// The shop's name, licence number and the maker's credit line as a receipt prints them, taken
// from what the page already holds so that printing never waits for a read. A store restored
// from the cloud has no name or licence number until they are entered again: both are then "".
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
