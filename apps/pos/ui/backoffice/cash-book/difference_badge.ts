// How a count's difference reads: nothing missing, money short or money over.
import type { BadgeVariant } from '../../kit/ui/Badge';

export interface DifferenceLook {
  /** The catalogue key under `cashBook.badge`. */
  key: 'matches' | 'short' | 'over';
  variant: BadgeVariant;
  /** The amount the text shows: the difference's size. */
  amount: number;
}

export function differenceLook(difference: number): DifferenceLook {
  if (difference === 0) return { key: 'matches', variant: 'ok', amount: 0 };
  if (difference < 0) return { key: 'short', variant: 'danger', amount: -difference };
  return { key: 'over', variant: 'warn', amount: difference };
}
