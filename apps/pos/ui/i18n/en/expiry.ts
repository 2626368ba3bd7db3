// Texts of the expiry screen: its groups, cards, table and batch actions.
export const expiry = {};
