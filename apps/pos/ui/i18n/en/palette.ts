// Texts of the command palette.
export const palette = {
  label: "Command palette",
  placeholder: "Go to a screen, find a medicine, customer or invoice…",
  empty: "Nothing matches.",
  invoice: "Invoice",
  printInvoice: "Print {{invoice}} on A4 ({{total}})",
  products: "Medicines",
  customers: "Customers",
  goTo: "Go to",
  settingsPage: "Settings · {{page}}",
  actions: "Actions",
  lock: "Lock the screen",
};
