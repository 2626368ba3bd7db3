// The new-bill form's invoice date: the date field's "yyyy-mm-dd" text (starting at today on
// this PC's calendar) sent as 00:00 UTC of the chosen day, so every PC files the bill under the
// same calendar date whatever its time zone.

/** Epoch milliseconds of 00:00 UTC on the typed day; NaN when the text is not a real date. */
export function invoiceDateOf(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (m === null) return Number.NaN;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const ms = Date.UTC(year, month - 1, day);
  const back = new Date(ms);
  // Date.UTC rolls 31 April over to 1 May; a day that rolls is not a date.
  return back.getUTCMonth() === month - 1 && back.getUTCDate() === day ? ms : Number.NaN;
}
