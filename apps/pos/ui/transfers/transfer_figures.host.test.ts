// Stock in transit and whether transfers are in use, read from the real database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep } from '../data';
import { stockTransferReceipts, stockTransfers } from '../data/schema';
import { openNewStore, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { stockInTransit, transfersInUse } from './transfer_figures';

type Status = 'draft' | 'sent' | 'cancelled';
type CloudStatus = 'local' | 'registered' | 'receiving' | 'received' | 'cancelled';

describe('transfer figures against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let seq = 0;

  const transfer = (c: TestContext, status: Status, cloudStatus: CloudStatus, totalCost: number, opts: { storeId?: string; deleted?: boolean } = {}) => {
    const now = c.clock.now();
    seq += 1;
    return queryStep(
      c.db.insert(stockTransfers).values({
        id: `t-${seq}`,
        storeId: opts.storeId ?? c.storeId,
        transferNo: status === 'draft' ? null : `TR-${seq}`,
        toStoreId: 'branch-2',
        status,
        totalCost,
        createdBy: 'user-1',
        cloudStatus,
        createdAt: now,
        updatedAt: now,
        deletedAt: opts.deleted ? now : null,
      }),
    );
  };
  const receipt = (c: TestContext, opts: { storeId?: string; deleted?: boolean } = {}) => {
    const now = c.clock.now();
    seq += 1;
    return queryStep(
      c.db.insert(stockTransferReceipts).values({
        id: `r-${seq}`,
        storeId: opts.storeId ?? c.storeId,
        receiptNo: `RCV-${seq}`,
        transferId: `in-${seq}`,
        fromStoreId: 'branch-2',
        receivedBy: 'user-1',
        createdAt: now,
        updatedAt: now,
        deletedAt: opts.deleted ? now : null,
      }),
    );
  };

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('counts live sent transfers not yet received, with their cost', async () => {
    expect(await stockInTransit(ctx)).toEqual({ count: 0, cost: 0 });
    await runSteps(ctx, [
      transfer(ctx, 'sent', 'local', 10_000),
      transfer(ctx, 'sent', 'registered', 20_000),
      transfer(ctx, 'sent', 'receiving', 30_000),
      // Received, drafts, cancelled, deleted and another store's transfers are not on the way.
      transfer(ctx, 'sent', 'received', 400_000),
      transfer(ctx, 'draft', 'local', 500_000),
      transfer(ctx, 'cancelled', 'cancelled', 600_000),
      transfer(ctx, 'sent', 'local', 700_000, { deleted: true }),
      transfer(ctx, 'sent', 'local', 800_000, { storeId: 'another-store' }),
    ]);
    expect(await stockInTransit(ctx)).toEqual({ count: 3, cost: 60_000 });
  });

  it('finds transfers in use from a transfer past its draft or from a receipt', async () => {
    const cases: [string, (c: TestContext) => ReturnType<typeof queryStep>[], boolean][] = [
      ['nothing', () => [], false],
      ['drafts, deleted rows and other stores only', (c) => [
        transfer(c, 'draft', 'local', 0),
        transfer(c, 'sent', 'local', 0, { deleted: true }),
        transfer(c, 'sent', 'local', 0, { storeId: 'another-store' }),
        receipt(c, { deleted: true }),
        receipt(c, { storeId: 'another-store' }),
      ], false],
      ['a sent transfer', (c) => [transfer(c, 'sent', 'local', 0)], true],
      ['a cancelled transfer', (c) => [transfer(c, 'cancelled', 'cancelled', 0)], true],
      ['a receipt only', (c) => [transfer(c, 'draft', 'local', 0), receipt(c)], true],
    ];
    for (const [name, steps, want] of cases) {
      // Each case reads a store of its own in the one database.
      const c = testContext(`store-${name}`);
      const plan = steps(c);
      if (plan.length > 0) await runSteps(c, plan);
      expect(await transfersInUse(c), name).toBe(want);
    }
  });
});
