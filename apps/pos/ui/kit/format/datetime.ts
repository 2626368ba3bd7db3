// Dates and times as the screens show them, in this PC's local time zone (the clock guard
// makes sure that is Pakistan's).

/** "5 Mar 2026". */
export function formatDate(ms: number): string {
  // Built per call so that the zone in force now is used, not the one at load time.
  return new Date(ms).toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

/** "9:05 AM", "12:30 PM", "12:00 AM". */
export function formatTime(ms: number): string {
  const d = new Date(ms);
  const hours = d.getHours();
  const minutes = String(d.getMinutes()).padStart(2, '0');
  return `${hours % 12 === 0 ? 12 : hours % 12}:${minutes} ${hours < 12 ? 'AM' : 'PM'}`;
}

/** "5 Mar 2026, 9:05 AM". */
export function formatDateTime(ms: number): string {
  return `${formatDate(ms)}, ${formatTime(ms)}`;
}
