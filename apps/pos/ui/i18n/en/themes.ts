// Theme names, hints and the theme pickers' texts.
export const themes = {
  title: "Themes",
  subtitle: "The colours every screen of the shop starts with. A cashier can choose their own in My preferences. Printed receipts and reports never change.",
  label: "Theme",
  sameAsShop: "Same as the shop",
  sameAsShopHint: "Follows the owner: {{theme}}",
  names: {
    graphite: "Graphite",
    clear: "Clear Graphite",
    green: "Pharmacy Green",
    blue: "Clinic Blue",
    night: "Night Counter",
  },
  hints: {
    graphite: "The original look: black and white with soft greys.",
    clear: "Same black and white, with darker greys and borders that are easier to see.",
    green: "Green-tinted greys with a deep teal main button.",
    blue: "Cool blue-tinted greys with a strong blue main button.",
    night: "A dark screen with bright text, for dim shops.",
  },
};
