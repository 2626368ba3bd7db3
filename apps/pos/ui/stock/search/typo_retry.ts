// Runs a caller's search, and when its answer is not good enough, runs it once more with the
// typo matches of each word. The caller decides what "good enough" is: the selling screen wants
// any result, the inventory list any row.
import type { DomainContext } from '../../data';
import { findTypoMatches } from './typo_matches';

export async function searchWithTypoRetry<T>(
  ctx: DomainContext,
  text: string,
  run: (typoIds?: string[][]) => Promise<T>,
  isGood: (result: T) => boolean,
): Promise<T> {
  const first = await run();
  if (text.trim() === '' || isGood(first)) return first;
  const typoIds = await findTypoMatches(ctx, text);
  if (typoIds.every((ids) => ids.length === 0)) return first;
  return run(typoIds);
}
