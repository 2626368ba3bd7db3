// The PCT codes (Pakistan Customs Tariff headings) this app suggests or lists in its code
// guide: chapter 30's medicine codes, then the pharmacy's other goods, each list in tariff
// order. Their titles and example lines live in the message catalogue under
// fiscal.pctGuide.codes.<code>.

export const MEDICINE_PCT_CODES = [
  '30021200', '30021500', '30024110', '30024120', '30024190', '30024900', '30041010', '30041090',
  '30042000', '30043100', '30043200', '30043900', '30044100', '30044200', '30044300', '30044900',
  '30045010', '30045090', '30046000', '30049010', '30049020', '30049030', '30049040', '30049050',
  '30049060', '30049070', '30049080', '30049091', '30049092', '30049099', '30051090', '30059090',
  '30063000', '30065000', '30066000', '30067000', '30069100',
] as const;

export const ITEM_PCT_CODES = [
  '19011000', '21069090', '33049120', '33049910', '33051000', '33061010', '33079010', '34011100',
  '34011910', '40141000', '40151200', '90183110', '90183920', '96190010', '96190020', '96190030',
] as const;

/** Category names whose products are not medicines: they are classified by name only. */
export const NON_MEDICINE_CATEGORIES = [
  'supplements',
  'herbal and homeopathic',
  'baby care',
  'medical supplies',
  'personal care',
  'skin care',
  'mother & child',
  'medical devices',
  'surgical',
  'first aid',
] as const;

export function isNonMedicineCategory(name: string | null | undefined): boolean {
  if (name === null || name === undefined) return false;
  return (NON_MEDICINE_CATEGORIES as readonly string[]).includes(name.trim().toLowerCase());
}

/** 30049099 as 3004.9099; any other length as it stands. */
export function formatPctCode(code: string): string {
  return code.length === 8 ? `${code.slice(0, 4)}.${code.slice(4)}` : code;
}
