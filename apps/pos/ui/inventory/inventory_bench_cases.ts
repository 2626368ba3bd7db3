// What the inventory benchmarks time on either bench store: the list's first page as the page
// loads it, and a search word that only its typo matches find.
import type { DomainContext } from '../data';
import { countInventory, countInventoryTabs, listInventory } from '../stock';

export const PAGE = { limit: 50, offset: 0 };

/** A word of a product's name with its fourth letter changed: nothing matches it as typed. */
export async function typoWord(ctx: DomainContext): Promise<string> {
  const [first] = await listInventory(ctx, { limit: 1, offset: Math.floor((await countInventory(ctx)) / 2) });
  const word = first!.name.split(' ').find((part) => /^[a-z]{5,6}$/i.test(part)) ?? first!.name.slice(0, 6);
  return `${word.slice(0, 3)}${word[3] === 'q' ? 'z' : 'q'}${word.slice(4)}`;
}

/** The rows, the count and the three tab counts, together as the page asks for them. */
export const firstPage =
  (search = '') =>
  (ctx: DomainContext) => {
    const where = { search, expiryAlertDays: 90 };
    return Promise.all([
      listInventory(ctx, { ...where, ...PAGE }),
      countInventory(ctx, where),
      countInventoryTabs(ctx, where),
    ]);
  };
