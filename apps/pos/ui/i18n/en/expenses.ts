// Texts of the expenses screen, its dialogs and its export.
export const expenses = {};
