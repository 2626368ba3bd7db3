// The incoming list: transfers the cloud inbox holds for this branch that are not received yet,
// then this branch's receipts. A receipt stays "finishing" until the inbox says the cloud took
// its completion; an inbox that cannot be read leaves every receipt finishing.
import { nativeCommands, type DomainContext } from '../../data';
import { listIncoming, type ReceiptRow } from './transfer_lists';

export type { ReceiptRow };

/** One cached inbox item as `transfers_inbox` answers it. */
export interface InboxEntry {
  id: string;
  transferNo: string;
  fromStoreId: string;
  fromStoreName: string;
  sentAt: number;
  totalCost: number;
  claimed: boolean;
  completed: boolean;
  claimedAt: number | null;
}

export type IncomingState = 'new' | 'claimed' | 'finishing' | 'received';

export interface IncomingRow {
  id: string;
  transferNo: string;
  fromStoreName: string;
  date: number;
  totalCost: number;
  state: IncomingState;
  receipt: ReceiptRow | null;
}

/** The receipts read for the incoming list and the badge. */
export const INCOMING_RECEIPTS_READ = 200;

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const whole = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) ? v : 0);

/** The inbox items of an answer; anything but a list, and items without an id, count as nothing. */
export function readInboxEntries(answer: unknown): InboxEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((item: unknown): InboxEntry[] => {
    if (typeof item !== 'object' || item === null) return [];
    const i = item as Record<string, unknown>;
    if (typeof i.id !== 'string' || i.id === '') return [];
    return [
      {
        id: i.id,
        transferNo: text(i.transferNo),
        fromStoreId: text(i.fromStoreId),
        fromStoreName: text(i.fromStoreName),
        sentAt: whole(i.sentAt),
        totalCost: whole(i.totalCost),
        claimed: i.claimed === true,
        completed: i.completed === true,
        claimedAt: typeof i.claimedAt === 'number' ? i.claimedAt : null,
      },
    ];
  });
}

export function buildIncomingRows(inbox: readonly InboxEntry[], receipts: readonly ReceiptRow[]): IncomingRow[] {
  const received = new Set(receipts.map((r) => r.transferId));
  const itemById = new Map(inbox.map((item) => [item.id, item]));
  const waiting = inbox
    .filter((item) => !item.completed && !received.has(item.id))
    .map(
      (item): IncomingRow => ({
        id: item.id,
        transferNo: item.transferNo,
        fromStoreName: item.fromStoreName,
        date: item.sentAt,
        totalCost: item.totalCost,
        state: item.claimed ? 'claimed' : 'new',
        receipt: null,
      }),
    )
    .sort((a, b) => a.date - b.date);
  const booked = [...receipts]
    .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0))
    .map((receipt): IncomingRow => {
      const item = itemById.get(receipt.transferId);
      return {
        id: receipt.transferId,
        transferNo: item !== undefined && item.transferNo !== '' ? item.transferNo : receipt.receiptNo,
        fromStoreName: item !== undefined && item.fromStoreName !== '' ? item.fromStoreName : receipt.fromStoreName,
        date: item !== undefined && item.sentAt > 0 ? item.sentAt : receipt.createdAt,
        totalCost: receipt.totalCostReceived + receipt.totalCostLost,
        state: item?.completed === true ? 'received' : 'finishing',
        receipt,
      };
    });
  return [...waiting, ...booked];
}

/** Transfers waiting for this branch to receive them. */
export function countIncomingBadge(rows: readonly IncomingRow[]): number {
  return rows.filter((r) => r.state === 'new' || r.state === 'claimed').length;
}

async function readInbox(): Promise<InboxEntry[]> {
  try {
    return readInboxEntries(await nativeCommands.transfersInbox());
  } catch {
    return [];
  }
}

export async function loadIncomingRows(ctx: DomainContext): Promise<IncomingRow[]> {
  const [receipts, inbox] = await Promise.all([listIncoming(ctx, INCOMING_RECEIPTS_READ), readInbox()]);
  return buildIncomingRows(
    inbox,
    receipts.map((entry) => entry.receipt),
  );
}
