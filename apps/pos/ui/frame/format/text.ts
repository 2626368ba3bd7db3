// Small text formats shared by the screens: product names and the credit line.

/** The name with its strength, unless the strength is empty or the name already holds it. */
export function productDisplayName(name: string, strength: string | null | undefined): string {
  const s = (strength ?? '').trim();
  if (s === '' || name.toLowerCase().includes(s.toLowerCase())) return name;
  return `${name} ${s}`;
}

/** Cuts the credit line at every middle dot into its trimmed, non-empty pieces. */
export function splitCreditLine(text: string): string[] {
  return text
    .split(/\s*·\s*/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
