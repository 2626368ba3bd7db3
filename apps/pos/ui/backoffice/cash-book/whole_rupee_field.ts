// Reading a typed whole-rupee amount on the cash book's forms: digits only (commas allowed), and
// a blank field is no amount at all, unlike parseWholeRupees' 0.
import { parseWholeRupees } from '../../kit/format/money';

export type TypedRupees = { ok: true; paisa: number } | { ok: false; blank: boolean };

export function readWholeRupees(text: string, zeroAllowed: boolean): TypedRupees {
  if (text.trim() === '') return { ok: false, blank: true };
  const paisa = parseWholeRupees(text);
  if (Number.isNaN(paisa) || (paisa === 0 && !zeroAllowed)) return { ok: false, blank: false };
  return { ok: true, paisa };
}
