// What a PIN field keeps of typed text, and when an entry is complete.

/** Digits only, cut to the PIN's length. */
export function acceptPin(raw: string, length: number): string {
  return raw.replace(/\D/g, '').slice(0, length);
}

/** Reaching the length completes the entry (typing or pasting). */
export function completesByTyping(before: string, after: string, length: number): boolean {
  return after.length === length && before.length < length;
}

/** Enter completes early once four digits are in, for PINs longer than four. */
export function completesByEnter(value: string, length: number): boolean {
  return length > 4 && value.length >= 4;
}
