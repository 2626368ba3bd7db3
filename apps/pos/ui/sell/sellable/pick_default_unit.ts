// The unit a product is added in when nobody chose one: the usual selling pack (the strip of a
// tablet / strip / box product), stepped down to what the shelf can actually give.

/** Units a step apart by more than this are not alternatives of one another. */
const STEP_RATIO = 3;

export interface DefaultUnitCandidate {
  factor: number;
  isBase: boolean;
}

/**
 * `units` in ascending factor. From the largest unit, steps down while the unit below is not the
 * base and this one is more than three times it; with stock, then takes the largest unit from
 * there down that fits in `onHand`, else the smallest. Null without units.
 */
export function pickDefaultUnit<U extends DefaultUnitCandidate>(units: readonly U[], onHand: number): U | null {
  if (units.length === 0) return null;
  let at = units.length - 1;
  while (at > 0 && !units[at - 1].isBase && units[at].factor > STEP_RATIO * units[at - 1].factor) at--;
  if (onHand <= 0) return units[at];
  for (let i = at; i >= 0; i--) if (units[i].factor <= onHand) return units[i];
  return units[0];
}
