// Small text formats shared by the screens: product names and the credit line.

/** The name with its strength, unless the strength is empty or the name already holds it. */
export function productDisplayName(name: string, strength: string | null | undefined): string {
  const s = (strength ?? '').trim();
  if (s === '' || name.toLowerCase().includes(s.toLowerCase())) return name;
  return `${name} ${s}`;
}

/** The product's name as lists and receipts show it: productDisplayName under its shared name. */
export const productLabel = productDisplayName;

// The credit line's rule lives with the contact rules; the formats offer it too.
export { splitCreditLine } from '../contact/credit_line';
