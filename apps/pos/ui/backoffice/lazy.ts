// The back office's entry for what loads on first use, for the settings screen and the wizard: the payment accounts tab and the wizard's payments step.
export { PaymentAccountsPage } from './payment-accounts/PaymentAccountsPage';
export { PaymentsSetupStep, type PaymentsSetupStepProps } from './payment-accounts/PaymentsSetupStep';
