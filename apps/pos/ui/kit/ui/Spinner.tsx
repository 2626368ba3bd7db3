// A 14 px turning ring in the current text colour.
import { cn } from './cn';

/** The ring's own classes, which never conflict among themselves. */
export const SPINNER_CLASSES =
  'inline-block size-[14px] shrink-0 animate-spin rounded-full border-2 border-current border-r-transparent';

export function Spinner({ className }: { className?: string }) {
  // Merged only with a caller's classes: the boot screen's spinner paints before the merger's
  // tables are built (see warmClassMerge).
  return <span aria-hidden="true" className={className === undefined ? SPINNER_CLASSES : cn(SPINNER_CLASSES, className)} />;
}
