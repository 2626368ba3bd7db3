// Texts of stock transfers between branches.
export const transfers = {
  incoming: {
    badge_one: "{{count}} incoming transfer",
    badge_other: "{{count}} incoming transfers",
  },
};
