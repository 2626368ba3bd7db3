// The settings feature's entry for what loads on first use, for the wizard: the store form and the invoice number example.
export { DEFAULT_INVOICE_PREFIX, invoiceExample } from './pages/invoice_example';
export { StoreDetailsForm } from './pages/StoreDetailsForm';
