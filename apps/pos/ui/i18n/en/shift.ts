// Texts of the shift screens: opening a shift, a shift open on another PC, and closing one.
export const shift = {
  opened: "Opened {{when}}",
  checkAgain: "Check again",
  open: {
    title: "Open your shift",
    intro: "Count the cash in the drawer, {{name}}, and enter it to start selling.",
    cashLabel: "Opening cash (Rs)",
    cashHint: "Whole rupees in the drawer now",
    wholeRupees: "Use whole rupees",
    submit: "Open shift",
  },
  elsewhere: {
    title: "Your shift is on another PC",
    text: "Your shift is open on {{name}}. Close it there or ask the owner",
    anotherPc: "another PC",
  },
  close: {
    title: "Close shift",
    sales: "Sales",
    openingCash: "Opening cash",
    cashTaken: "Cash taken",
    onAccount: "On customer accounts",
    expenses: "Expenses from drawer",
    expected: "Expected cash in drawer",
    countedLabel: "Counted cash (Rs)",
    balances: "The drawer balances.",
    over: "{{amount}} over",
    short: "{{amount}} short",
    notes: "Notes (optional)",
    countRequired: "Count the cash and enter it in whole rupees",
    closed: "Shift closed",
  },
};
