// The incoming-transfer count against the real program: the inbox comes from transfers_inbox
// (answered here by the test where the cloud would have filled it), receipts from the database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep } from '../data';
import { stockTransferReceipts } from '../data/schema';
import { openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { countIncomingTransfers } from './incoming_count';

describe('incoming transfer count against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    const now = ctx.clock.now();
    const receipt = (transferId: string, storeId: string, deletedAt: number | null = null) =>
      queryStep(
        ctx.db.insert(stockTransferReceipts).values({
          id: `r-${transferId}-${storeId}`,
          storeId,
          receiptNo: `RCV-${transferId}`,
          transferId,
          fromStoreId: 'branch-2',
          receivedBy: 'user-1',
          createdAt: now,
          updatedAt: now,
          deletedAt,
        }),
      );
    await runSteps(ctx, [
      receipt('t-finishing', ctx.storeId),
      receipt('t-received', ctx.storeId),
      receipt('t-other-store', 'another-store'),
      receipt('t-deleted-receipt', ctx.storeId, now),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  const item = (id: string, claimed: boolean, completed: boolean) => ({
    id,
    transferNo: id.toUpperCase(),
    fromStoreId: 'branch-2',
    fromStoreName: 'Gulberg',
    sentAt: 1,
    totalCost: 100,
    claimed,
    completed,
    claimedAt: claimed ? 2 : null,
  });

  it('counts nothing while the inbox cannot be read', async () => {
    fh.intercept = null;
    expect(await countIncomingTransfers(ctx)).toBe(0);
    expect(fh.sent.some((s) => s.command === 'transfers_inbox')).toBe(true);
  });

  it('counts the new and claimed items that are not completed or received here', async () => {
    const cases: [string, unknown, number][] = [
      ['not a list', null, 0],
      ['new', [item('t-new', false, false)], 1],
      ['claimed', [item('t-claimed', true, false)], 1],
      ['completed without a receipt here', [item('t-done-elsewhere', true, true)], 0],
      ['received here, cloud not told yet', [item('t-finishing', true, false)], 0],
      ['received here and completed', [item('t-received', true, true)], 0],
      ["another store's receipt", [item('t-other-store', false, false)], 1],
      ['a deleted receipt', [item('t-deleted-receipt', true, false)], 1],
      [
        'a mixed inbox',
        [item('t-new', false, false), item('t-claimed', true, false), item('t-finishing', true, false), item('t-x', true, true)],
        2,
      ],
    ];
    for (const [name, inbox, want] of cases) {
      fh.intercept = (command) => (command === 'transfers_inbox' ? inbox : undefined);
      expect(await countIncomingTransfers(ctx), name).toBe(want);
    }
    fh.intercept = null;
  });
});
