// The kinds of catalogue item, the store category a new product of each kind is filed under,
// and the badge a search result of each kind carries.

/** Store category per item kind; any other kind files under "Medicines". */
export const CATALOG_KIND_CATEGORIES: Readonly<Record<string, string>> = {
  medicine: 'Medicines',
  supplement: 'Supplements',
  herbal: 'Herbal and homeopathic',
  baby: 'Baby care',
  medical: 'Medical supplies',
  personal_care: 'Personal care',
};

/** The category name for an item of this kind. */
export function categoryForKind(kind: string): string {
  return Object.hasOwn(CATALOG_KIND_CATEGORIES, kind) ? CATALOG_KIND_CATEGORIES[kind] : CATALOG_KIND_CATEGORIES.medicine;
}

// Medicines are the rule, so they carry no badge.
const BADGE_KINDS: ReadonlySet<string> = new Set(['supplement', 'herbal', 'baby', 'medical', 'personal_care']);

type Lookup = (key: string, args?: Record<string, unknown>) => string;

/** The badge text of a kind, or null for medicines and unknown kinds. */
export function catalogKindLabel(t: Lookup, kind: string | null | undefined): string | null {
  return kind !== null && kind !== undefined && BADGE_KINDS.has(kind) ? t(`catalog.kinds.${kind}`) : null;
}
