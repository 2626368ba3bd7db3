// Texts of the first-run tour.
export const tour = {
  label: "Getting started",
  progress: "Step {{step}} of {{total}}",
  skip: "Skip tour",
  next: "Next",
  done: "Start selling",
  steps: {
    sell: {
      title: "Sell (F1)",
      body: "Open a shift with the cash in the drawer, then scan a barcode or press / to search. The earliest-expiring batch is picked for you; press F9 to complete the sale.",
    },
    purchases: {
      title: "Purchases (F3)",
      body: "Enter each supplier bill here: batch, expiry, bonus and trade price. Posting a bill adds the stock and updates the supplier's balance.",
    },
    settings: {
      title: "Settings and backups",
      body: "Add cashiers, printers and payment accounts here. The app backs up every day; under Backup, copy the latest backup to a USB drive once a week.",
    },
  },
};
