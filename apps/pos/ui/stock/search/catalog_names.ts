// How a catalogue item is named in the store, and which store product stands for it. A product
// made from an item is named by its display name (plus its net quantity), so an item is found
// again by comparing compact names, forms and strengths even when the product has no master id.

// Trailing company words; pvt, ltd and co may end in a dot, pvt and pakistan may be bracketed.
const COMPANY_SUFFIX =
  /\s+(?:\((?:pvt\.?|pakistan)\)|pvt\.?|ltd\.?|co\.?|limited|pakistan|pharmaceuticals?|pharma|laborator(?:y|ies)|labs?|industries|company)$/i;

/** The company name without its trailing legal and trade words ("Northgate Pharma (Pvt) Ltd." → "Northgate"). */
export function stripCompanySuffix(text: string): string {
  let current = text.trim();
  for (;;) {
    const next = current.replace(COMPANY_SUFFIX, '').trim();
    if (next === current || next === '') return current;
    current = next;
  }
}

export interface CatalogNameParts {
  brandName: string;
  genericName: string;
  manufacturer: string;
}

/**
 * The brand name, or for an item sold under its generic name the brand followed by the maker
 * in brackets, so that the same generic from two makers can be told apart.
 */
export function catalogDisplayName({ brandName, genericName, manufacturer }: CatalogNameParts): string {
  const brand = brandName.trim();
  const maker = stripCompanySuffix(manufacturer);
  if (genericName.trim().toLowerCase() === brand.toLowerCase() && maker !== '') return `${brand} (${maker})`;
  return brand;
}

/** Trimmed, lower-cased, whitespace runs as one space. */
export function compactName(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, ' ');
}

/** The compact names a store product of this item may carry: with or without net quantity and strength. */
export function catalogCandidateNames(name: string, netQuantity: string, strength: string): Set<string> {
  const base = compactName(name);
  const net = netQuantity.trim();
  const dose = strength.trim();
  const names = new Set([base]);
  if (net !== '') names.add(compactName(`${base} ${net}`));
  if (dose !== '') names.add(compactName(`${base} ${dose}`));
  if (net !== '' && dose !== '') names.add(compactName(`${base} ${dose} ${net}`));
  return names;
}

export interface ComparableProduct {
  name: string;
  strength: string;
  dosageForm: string;
}

const squeezed = (text: string) => text.toLowerCase().replace(/\s+/g, '');

/**
 * True when the store product stands for the item: its name is one of the candidate names, its
 * form does not contradict the item's, and its strength is empty or the item's.
 */
export function matchesCatalogItem(
  product: ComparableProduct,
  names: ReadonlySet<string>,
  item: { strength: string; dosageForm: string },
): boolean {
  if (!names.has(compactName(product.name))) return false;
  const productForm = squeezed(product.dosageForm);
  const itemForm = squeezed(item.dosageForm);
  if (productForm !== '' && itemForm !== '' && productForm !== itemForm) return false;
  const productStrength = squeezed(product.strength);
  return productStrength === '' || productStrength === squeezed(item.strength);
}
