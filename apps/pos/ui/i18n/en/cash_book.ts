// Texts of the cash book: its start form, summary, day rows, entries and entry dialog.
export const cashBook = {};
