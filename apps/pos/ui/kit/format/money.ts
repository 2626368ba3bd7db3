// Money as the screens show and read it. Amounts are integer paisa (1 rupee = 100 paisa);
// negative amounts carry the true minus sign U+2212.

const MINUS = '\u2212';
const ONE_CRORE = 10_000_000;

const wholeNumber = new Intl.NumberFormat('en-PK', { maximumFractionDigits: 0 });
const twoDecimals = new Intl.NumberFormat('en-PK', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const croreFigure = new Intl.NumberFormat('en-PK', { maximumFractionDigits: 2 });

/** The amount's size in whole rupees, half a rupee rounding up. */
function wholeRupees(paisa: number): number {
  return Math.floor((Math.abs(paisa) + 50) / 100);
}

/** Whole rupees, half a rupee rounding away from zero: "Rs 1,234", "−Rs 50", "Rs 0". */
export function formatRupees(paisa: number): string {
  const rupees = wholeRupees(paisa);
  const sign = paisa < 0 && rupees > 0 ? MINUS : '';
  return `${sign}Rs ${wholeNumber.format(rupees)}`;
}

export interface CompactRupees {
  text: string;
  /** The full amount for a tooltip when `text` is shortened, else null. */
  exact: string | null;
}

/** Like formatRupees, but one crore and above reads "Rs 1.25 Cr". */
export function formatRupeesCompact(paisa: number): CompactRupees {
  const rupees = wholeRupees(paisa);
  if (rupees < ONE_CRORE) return { text: formatRupees(paisa), exact: null };
  const sign = paisa < 0 ? MINUS : '';
  return { text: `${sign}Rs ${croreFigure.format(rupees / ONE_CRORE)} Cr`, exact: formatRupees(paisa) };
}

/** The compact text with the full amount always beside it (for a tooltip or an export). */
export function compactRupees(paisa: number): { text: string; exact: string } {
  return { text: formatRupeesCompact(paisa).text, exact: formatRupees(paisa) };
}

/** Rupees with exactly two decimals: "Rs 12.50", "−Rs 0.05". */
export function formatPaisa(paisa: number): string {
  const sign = paisa < 0 ? MINUS : '';
  return `${sign}Rs ${twoDecimals.format(Math.abs(paisa) / 100)}`;
}

function rupeeTextToPaisa(text: string): number {
  if (text === '') return Number.NaN;
  const value = Number(text);
  // Number() also accepts "Infinity"; no amount is infinite.
  return Number.isFinite(value) ? Math.round(value * 100) : Number.NaN;
}

/** Reads a typed rupee amount, thousands commas allowed: "1,234.5" → 123450; NaN when unreadable. */
export function parseRupees(text: string): number {
  return rupeeTextToPaisa(text.trim().replace(/,/g, ''));
}

/** Typed whole rupees to paisa: commas ignored, empty is 0, anything but digits is NaN. */
export function parseWholeRupees(text: string): number {
  const digits = text.trim().replace(/,/g, '');
  if (digits === '') return 0;
  return /^[0-9]+$/.test(digits) ? Number(digits) * 100 : Number.NaN;
}

/** Reads a typed rupee amount without commas: "1234.5" → 123450; NaN when unreadable. */
export function parseAmount(text: string): number {
  return rupeeTextToPaisa(text.trim());
}

/** The rupee value to put into an input field: "1234", or "1234.50" when there are paisa. */
export function paisaToInput(paisa: number): string {
  return paisa % 100 === 0 ? String(paisa / 100) : (paisa / 100).toFixed(2);
}

/** paisaToInput under the name the back-office forms use. */
export const rupeesInputText = paisaToInput;

/** The rupee value as plain number text: 1250 → "12.5". */
export function paisaToText(paisa: number): string {
  return String(paisa / 100);
}
