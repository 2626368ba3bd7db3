// The time some spans of work were under way, each span counted only where no earlier one
// already covers it: reads sent together overlap, and their durations added up come to more
// than the time they took.

/** The covered time of `spans` ({ start, end }, any one unit), in that unit. */
export function coveredTime(spans) {
  let covered = 0;
  let reached = -Infinity;
  for (const { start, end } of [...spans].sort((a, b) => a.start - b.start)) {
    if (end > reached) covered += end - Math.max(start, reached);
    reached = Math.max(reached, end);
  }
  return covered;
}
