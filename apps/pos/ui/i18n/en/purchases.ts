// Texts of the purchases screen: bills and their editor, suppliers, their dialogs and statement,
// and supplier returns.
export const purchases = {
  page: {},
  bills: {},
  editor: {},
  suppliersTab: {},
  supplier: {},
  pay: {},
  statement: {},
  supplierReturn: {},
};
