// The maker's credit text cut into lines at its middle dots.
export function splitCreditLine(text: string): string[] {
  return text
    .split(/\s*·\s*/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
