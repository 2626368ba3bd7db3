// What a counter that the main PC refused for a version mismatch should do, read from the main
// PC's message: install the version the main PC runs, wait for the main PC to be updated, or
// (a message this reader does not know) show the error and let the user check for updates.
export type VersionMismatchAdvice =
  | { kind: 'updateTo'; version: string }
  | { kind: 'updateMainFirst' }
  | { kind: 'unknown' };

const MAIN_RUNS = /the main PC runs (\d+(?:\.\d+)*(?:-[A-Za-z0-9.]+)?)\. Update this counter/i;

export function readVersionMismatch(message: string): VersionMismatchAdvice {
  const runs = MAIN_RUNS.exec(message);
  if (runs) return { kind: 'updateTo', version: runs[1] };
  if (message.includes('Update the main PC first')) return { kind: 'updateMainFirst' };
  return { kind: 'unknown' };
}
