// The back office's public entry: what other areas may use.
export { listPaymentAccounts, type PaymentAccount, type PaymentAccountType } from './payment-accounts/payment_accounts';
export { PaymentAccountDialog, type PaymentAccountDialogProps } from './payment-accounts/PaymentAccountDialog';
