// The line under a payment account's name in the wizard's list: the type's text (not for the
// built-in account), the account title and the number, the non-empty ones joined by " · ".
import type { PaymentAccount } from '../../backoffice';

export function paymentAccountLine(account: PaymentAccount, typeText: string): string {
  return [account.isSystem ? '' : typeText, account.accountTitle ?? '', account.accountNo ?? '']
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .join(' · ');
}
