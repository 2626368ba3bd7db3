// Texts of the inventory: the list and its catalogue picker and bulk add, the product dialog
// with its tabs, and the Excel import of opening stock.
export const inventory = {
  list: {},
  picker: {},
  bulk: {},
  product: {},
  excelImport: {
    title: "Import stock from Excel",
    description: "Fill the same template as in setup: new medicines are added and new batches go into stock. Rows already imported are never added twice.",
  },
};
