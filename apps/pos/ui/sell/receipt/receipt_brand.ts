// The shop's name, licence number and the maker's credit line as a receipt prints them, taken
// from what the page already holds so that printing never waits for a read. A store restored
// from the cloud has no name or licence number until they are entered again: both are then "".
import { appStore } from '../../kit/store/app_store';
import type { ReceiptBrand } from './receipt_data';

/** The credit line printed until the program's own has been loaded. */
const DEFAULT_VENDOR_CREDIT = 'Quorvex by Kelvo';

export function receiptBrand(): ReceiptBrand {
  const { store, appInfo } = appStore.getState();
  return {
    storeName: store?.storeName ?? '',
    drugLicenseNo: store?.drugLicenseNo ?? '',
    vendorCredit: appInfo?.vendorCredit ?? DEFAULT_VENDOR_CREDIT,
  };
}
