// The go-live time as a local date-and-time input holds it ("2026-12-14T13:05", this PC's time
// zone, to the minute) and back as epoch ms.
const two = (n: number) => String(n).padStart(2, '0');

export function localMinuteText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

const LOCAL_MINUTE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** Epoch ms of the input's text; NaN when it is empty or not a real date and time. */
export function localMinuteMs(text: string): number {
  const m = LOCAL_MINUTE.exec(text.trim());
  if (m === null) return Number.NaN;
  const [year, month, day, hour, minute, second] = m.slice(1).map((part) => Number(part ?? 0));
  const d = new Date(year, month - 1, day, hour, minute, second);
  // 2026-02-31 would roll over into March: not a date anyone typed.
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return Number.NaN;
  return d.getTime();
}
