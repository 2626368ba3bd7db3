// How many incoming transfers wait for this branch: the cloud inbox that the native side keeps,
// less what is completed and what this branch has already received (a local receipt exists
// for it, even while the cloud has not been told yet).
import { and, desc, eq, isNull } from 'drizzle-orm';

import { nativeCommands, type DomainContext } from '../data';
import { stockTransferReceipts } from '../data/schema';

/** The most recent receipts an inbox item is matched against. */
const RECEIPTS_READ = 200;

interface InboxState {
  id: string;
  completed: boolean;
}

/** The inbox items that carry an id; an inbox that cannot be read or is not a list counts as empty. */
async function readInbox(): Promise<InboxState[]> {
  let answer: unknown;
  try {
    answer = await nativeCommands.transfersInbox();
  } catch {
    return [];
  }
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((item: unknown) => {
    if (typeof item !== 'object' || item === null) return [];
    const { id, completed } = item as { id?: unknown; completed?: unknown };
    return typeof id === 'string' ? [{ id, completed: completed === true }] : [];
  });
}

async function receivedTransferIds(ctx: DomainContext): Promise<Set<string>> {
  const rows = await ctx.db
    .select({ transferId: stockTransferReceipts.transferId })
    .from(stockTransferReceipts)
    .where(and(eq(stockTransferReceipts.storeId, ctx.storeId), isNull(stockTransferReceipts.deletedAt)))
    .orderBy(desc(stockTransferReceipts.createdAt), desc(stockTransferReceipts.id))
    .limit(RECEIPTS_READ);
  return new Set(rows.map((r) => r.transferId));
}

/** Inbox items that are neither completed nor received here: the new and the claimed ones. */
export async function countIncomingTransfers(ctx: DomainContext): Promise<number> {
  const [inbox, received] = await Promise.all([readInbox(), receivedTransferIds(ctx)]);
  return inbox.filter((item) => !item.completed && !received.has(item.id)).length;
}
