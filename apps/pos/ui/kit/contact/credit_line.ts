// The maker's credit text: the line receipts and report printouts end with, cut into lines at
// its middle dots where a screen shows it.
import type { AppInfo } from '../../data';

/** The credit line printed until the program's own has been loaded. */
const DEFAULT_VENDOR_CREDIT = 'Quorvex by Kelvo';

/** The credit line printouts carry: the program's own, or the default before it is known. */
export function printedCreditLine(appInfo: AppInfo | null): string {
  return appInfo?.vendorCredit ?? DEFAULT_VENDOR_CREDIT;
}

export function splitCreditLine(text: string): string[] {
  return text
    .split(/\s*·\s*/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
