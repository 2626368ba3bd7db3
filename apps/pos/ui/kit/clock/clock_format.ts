// How the clock banners word a gap between two clocks and the real time in Pakistan.

function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

function counted(count: number, one: string, other: string): string {
  return `${count} ${count === 1 ? one : other}`;
}

/** Minutes, hours or days, each rounded half up; never less than one minute. */
export function formatClockGap(ms: number): string {
  const minutes = Math.max(1, roundHalfUp(Math.abs(ms) / 60_000));
  if (minutes < 60) return counted(minutes, 'minute', 'minutes');
  const hours = roundHalfUp(minutes / 60);
  if (hours < 48) return counted(hours, 'hour', 'hours');
  return counted(roundHalfUp(hours / 24), 'day', 'days');
}

const PAKISTAN_TIME = new Intl.DateTimeFormat('en-PK', {
  timeZone: 'Asia/Karachi',
  dateStyle: 'medium',
  timeStyle: 'short',
});

export function formatPakistanTime(ms: number): string {
  return PAKISTAN_TIME.format(new Date(ms));
}
