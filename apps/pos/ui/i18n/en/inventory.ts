// Texts of the inventory: the list and its catalogue picker and bulk add, the product dialog
// with its tabs, and the Excel import of opening stock.
export const inventory = {
  list: {},
  picker: {},
  bulk: {},
  product: {},
  excelImport: {},
};
