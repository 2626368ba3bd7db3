// Joins class lists; of two conflicting Tailwind classes the later one wins, so a caller's
// className overrides a component's own.
import { type ClassValue, clsx } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
