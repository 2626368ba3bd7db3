// What a counter that the main PC refused for another version should do, read from the main
// PC's message: install the version the main PC runs, wait for the main PC to be updated, or
// (any other message, such as a database that differs) show the error and let the user check
// for updates.
export type VersionMismatch =
  | { kind: 'updateTo'; version: string }
  | { kind: 'updateMainFirst' }
  | { kind: 'other' };

const MAIN_RUNS = /the main PC runs (\d+(?:\.\d+)*(?:-[A-Za-z0-9.]+)?)\. Update this counter/i;
const MAIN_FIRST = /Update the main PC first/i;

export function parseVersionMismatch(message: string): VersionMismatch {
  const runs = MAIN_RUNS.exec(message);
  if (runs) return { kind: 'updateTo', version: runs[1] };
  if (MAIN_FIRST.test(message)) return { kind: 'updateMainFirst' };
  return { kind: 'other' };
}
