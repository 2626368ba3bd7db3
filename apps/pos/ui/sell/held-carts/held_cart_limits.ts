// What a held or autosaved cart may carry: its payload as JSON text of bounded length, and a
// short label.
import { DomainError, DomainErrorCode } from '../../data';

/** The most characters (UTF-16 units, the page's string length) a cart's JSON text may have. */
export const MAX_HELD_PAYLOAD_CHARS = 200_000;
/** The most code points a held cart's label keeps. */
export const MAX_HELD_LABEL_CODE_POINTS = 60;

/** The payload as stored, or VALIDATION when it is too large. */
export function heldPayloadText(payload: unknown): string {
  const text = JSON.stringify(payload);
  if (text.length > MAX_HELD_PAYLOAD_CHARS) throw new DomainError(DomainErrorCode.VALIDATION, 'This cart is too large to hold');
  return text;
}

/** The label trimmed and cut to its first 60 code points, so a character outside the BMP is never split. */
export function heldCartLabel(label: string): string {
  return Array.from(label.trim()).slice(0, MAX_HELD_LABEL_CODE_POINTS).join('');
}
