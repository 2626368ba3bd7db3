// The day the live sales screen shows: from local midnight to the next local midnight (a day
// may be 23 or 25 hours long where the clocks change).
export function localDay(now: number): { since: number; until: number } {
  const day = new Date(now);
  return {
    since: new Date(day.getFullYear(), day.getMonth(), day.getDate()).getTime(),
    until: new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1).getTime(),
  };
}
