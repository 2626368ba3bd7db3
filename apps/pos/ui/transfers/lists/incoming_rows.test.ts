import { describe, expect, it } from 'vitest';

import { buildIncomingRows, countIncomingBadge, readInboxEntries, type InboxEntry, type ReceiptRow } from './incoming_rows';

const DAY = 86_400_000;

function item(id: string, day: number, flags: { claimed?: boolean; completed?: boolean } = {}): InboxEntry {
  return {
    id,
    transferNo: `TRF-${id}`,
    fromStoreId: 's-a',
    fromStoreName: 'Gulberg',
    sentAt: day * DAY,
    totalCost: 1_000,
    claimed: flags.claimed ?? false,
    completed: flags.completed ?? false,
    claimedAt: flags.claimed ? day * DAY : null,
  };
}

function receipt(transferId: string, createdAt: number, over: Partial<ReceiptRow> = {}): ReceiptRow {
  return {
    id: `r-${transferId}`,
    storeId: 's-b',
    receiptNo: `TRR-${transferId}`,
    transferId,
    fromStoreId: 's-a',
    fromStoreName: 'Old name',
    totalCostReceived: 700,
    totalCostLost: 300,
    receivedBy: 'u-1',
    createdAt,
    updatedAt: createdAt,
    deletedAt: null,
    ...over,
  };
}

describe('buildIncomingRows', () => {
  it('lists waiting transfers by date, then receipts newest first, and badges the waiting ones', () => {
    const inbox = [
      item('A', 1),
      item('B', 3),
      item('C', 2, { claimed: true }),
      item('D', 4, { claimed: true, completed: true }),
      item('E', 5, { claimed: true }),
      item('F', 6, { claimed: true, completed: true }),
    ];
    const rows = buildIncomingRows(inbox, [receipt('D', 10 * DAY), receipt('E', 11 * DAY)]);
    expect(rows.map((r) => [r.id, r.state])).toEqual([
      ['A', 'new'],
      ['C', 'claimed'],
      ['B', 'new'],
      ['E', 'finishing'],
      ['D', 'received'],
    ]);
    expect(countIncomingBadge(rows)).toBe(3);
    expect(rows[3]).toMatchObject({ transferNo: 'TRF-E', fromStoreName: 'Gulberg', date: 5 * DAY, totalCost: 1_000 });
  });

  it('shows a receipt without an inbox item as finishing, from its own fields', () => {
    const rows = buildIncomingRows([], [receipt('X', 7, { id: 'r-1' }), receipt('Y', 7, { id: 'r-2' })]);
    expect(rows.map((r) => [r.id, r.state, r.transferNo, r.fromStoreName, r.date])).toEqual([
      ['Y', 'finishing', 'TRR-Y', 'Old name', 7],
      ['X', 'finishing', 'TRR-X', 'Old name', 7],
    ]);
    const unsent = buildIncomingRows([{ ...item('X', 0), transferNo: '' }], [receipt('X', 9)]);
    expect(unsent[0]).toMatchObject({ transferNo: 'TRR-X', date: 9 });
  });

  it('reads only inbox items with an id from the answer', () => {
    expect(readInboxEntries(null)).toEqual([]);
    expect(readInboxEntries([{ id: 'a', claimed: 'yes', sentAt: 1.5 }, { id: 3 }, null]).map((i) => [i.id, i.claimed, i.sentAt])).toEqual([['a', false, 0]]);
  });
});
