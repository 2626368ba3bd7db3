// Texts of the selling screen: the product search box, the unknown barcode and substitutes
// dialogs, and the marks a sellable product carries.
export const sell = {
  rx: "Rx",
  exp: "Exp {{date}}",
  outOfStock: "Out of stock",
  search: {
    label: "Scan or search medicine",
    placeholder: "Scan a barcode or type a medicine, salt or company",
    empty: "No medicine found",
    noteMissed: "Note as missed sale",
    deactivated: "{{name}} has this barcode but is deactivated. Turn it back on in Inventory (Show inactive).",
  },
  unknownBarcode: {
    title: "Unknown barcode",
    text: "{{code}} is not linked to any product. Find the product to link it (owner PIN).",
    find: "Find the product",
    unitLabel: "This barcode is on",
    unitOption: "one {{unit}}",
    link: "Link and add",
    linked: "Barcode linked",
  },
  substitutes: {
    title: "{{name}} is out of stock",
    text: "Same salt and in stock. Ask the customer before you change it.",
    sameStrength: "Same strength",
    differentStrength: "Different strength",
    add: "Add",
    addAnyway: "Add it anyway",
    noteMissed: "Note as missed sale",
  },
};
