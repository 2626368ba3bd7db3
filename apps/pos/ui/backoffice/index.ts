// The back office's public entry: what other areas may use.
export { activePaymentAccounts, listPaymentAccounts, type PaymentAccount, type PaymentAccountType } from './payment-accounts/payment_accounts';
export { PaymentAccountDialog, type PaymentAccountDialogProps } from './payment-accounts/PaymentAccountDialog';
export { PaymentAccountList, type PaymentAccountListProps } from './payment-accounts/PaymentAccountList';
export { createPaymentAccount, setPaymentAccountActive, updatePaymentAccount } from './payment-accounts/payment_account_writes';
export type { PaymentAccountInput } from './payment-accounts/payment_account_input';
