// Texts of the payment-account dialog and list, and the names of the account types.
export const paymentAccount = {
  addTitle: "Add payment account",
  editTitle: "Edit payment account",
  name: "Account name",
  type: "Type",
  types: {
    cash: "Cash",
    bank: "Bank",
    wallet: "Mobile wallet",
    card: "Card machine",
  },
  accountTitle: "Account title",
  accountNo: "Account number / IBAN",
  requireReference: "Require transaction ID",
  requireReferenceHint: "Cashier must enter the reference when this account is used",
  showOnReceipt: "Show on receipts",
  showOnReceiptHint: "Prints “Pay to” details for customers",
  builtIn: "Built in",
  needsRef: "Needs ref",
  onReceipt: "On receipt",
};
