// Texts of catalogue items in search results: how an item is packed and the badge of its kind.
export const catalog = {
  strip: "Strip of {{count}}",
  box: "Box of {{count}}",
  pack: "Box of {{count}}",
  kinds: {
    supplement: "Supplement",
    herbal: "Herbal",
    baby: "Baby care",
    medical: "Medical",
    personal_care: "Personal care",
  },
};
