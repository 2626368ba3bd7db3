// Joins class lists; of two conflicting Tailwind classes the later one wins, so a caller's
// className overrides a component's own.
import { type ClassValue, clsx } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * Builds the merger's tables ahead of need. Its first merge reads Tailwind's whole class list,
 * which costs a first screen more than all its own rendering: run while the page waits on
 * something else (the boot's first commands), the first screen after it merges at full speed.
 */
export function warmClassMerge(): void {
  twMerge('px-2 px-3 text-sm font-semibold border border-line bg-surface hover:bg-bg');
}
