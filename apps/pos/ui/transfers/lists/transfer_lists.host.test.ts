// The transfers screen's reads against the real program: the outgoing pages with their line
// figures, the receipts, the in-transit value and the incoming rows with and without an inbox.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, type PlanStep } from '../../data';
import { stockTransferLines, stockTransferReceiptLines, stockTransferReceipts, stockTransfers } from '../../data/schema';
import { runSteps, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { inTransitCost } from '../transfer_figures';
import { countIncomingBadge, loadIncomingRows } from './incoming_rows';
import { countTransfers, listTransfers } from './transfer_lists';

type Transfer = typeof stockTransfers.$inferInsert;

describe('transfer lists against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const t0 = Date.UTC(2026, 10, 1);

  function transfer(i: number, over: Partial<Transfer> = {}): PlanStep[] {
    const id = `t-${String(i).padStart(3, '0')}`;
    const sent = (over.status ?? 'sent') !== 'draft';
    return [
      queryStep(
        ctx.db.insert(stockTransfers).values({
          id,
          storeId: ctx.storeId,
          transferNo: sent ? `TRF-2026-${String(i).padStart(6, '0')}` : null,
          toStoreId: 's-b',
          toStoreName: 'Clifton',
          status: 'sent',
          totalCost: sent ? 1_000 : 0,
          createdBy: 'u-1',
          sentAt: sent ? t0 + i : null,
          createdAt: t0 + i,
          updatedAt: t0 + i,
          ...over,
        }),
      ),
      ...[1, 2].map((n) =>
        queryStep(
          ctx.db.insert(stockTransferLines).values({
            id: `${id}-l${n}`,
            storeId: ctx.storeId,
            transferId: id,
            productId: 'p',
            batchId: `b-${n}`,
            qtyBase: 10 * n,
            unitCostBase: 1,
            createdAt: t0,
            updatedAt: t0,
            deletedAt: n === 2 && i % 2 === 0 ? t0 : null,
          }),
        ),
      ),
    ];
  }

  const receipt = (transferId: string, createdAt: number, lines: number): PlanStep[] => [
    queryStep(
      ctx.db.insert(stockTransferReceipts).values({
        id: `r-${transferId}`,
        storeId: ctx.storeId,
        receiptNo: `TRR-${transferId}`,
        transferId,
        fromStoreId: 's-a',
        fromStoreName: 'Gulberg',
        totalCostReceived: 900,
        totalCostLost: 100,
        receivedBy: 'u-1',
        createdAt,
        updatedAt: createdAt,
      }),
    ),
    ...Array.from({ length: lines }, (_, n) =>
      queryStep(
        ctx.db.insert(stockTransferReceiptLines).values({
          id: `r-${transferId}-${n}`,
          storeId: ctx.storeId,
          receiptId: `r-${transferId}`,
          transferLineId: `x-${n}`,
          productId: 'p',
          batchId: 'b',
          qtySentBase: 5,
          qtyReceivedBase: 4,
          unitCostBase: 1,
          createdAt,
          updatedAt: createdAt,
        }),
      ),
    ),
  ];

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    const steps: PlanStep[] = [];
    for (let i = 1; i <= 55; i++) {
      const kind = i % 5;
      steps.push(
        ...transfer(
          i,
          kind === 0
            ? { status: 'draft' }
            : kind === 1
              ? { cloudStatus: 'received' }
              : kind === 2
                ? { cloudStatus: 'cancelled' }
                : kind === 3
                  ? { status: 'cancelled', cancelledAt: t0 }
                  : {},
        ),
      );
    }
    steps.push(...transfer(56, { status: 'draft', deletedAt: t0 }));
    steps.push(...receipt('in-old', t0 + 1, 2), ...receipt('in-new', t0 + 2, 3));
    await runSteps(ctx, steps);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('pages the outgoing list newest first, drafts in, discarded drafts out, lines counted', async () => {
    const first = await listTransfers(ctx, { limit: 50 });
    expect(first).toHaveLength(50);
    expect(first[0]!.transfer.id).toBe('t-055');
    expect(first.map((e) => e.transfer.status)).toContain('draft');
    const second = await listTransfers(ctx, { limit: 50, offset: 50 });
    expect(second.map((e) => e.transfer.id)).toEqual(['t-005', 't-004', 't-003', 't-002', 't-001']);
    expect(second.map((e) => [e.lineCount, e.qtyBase])).toEqual([[2, 30], [1, 10], [2, 30], [1, 10], [2, 30]]);
    expect(await countTransfers(ctx)).toBe(55);
    expect(await countTransfers(ctx, 'incoming')).toBe(2);
    for (const limit of [0, 1.5, -1, Number.MAX_SAFE_INTEGER + 1]) {
      await expect(listTransfers(ctx, { limit }), String(limit)).rejects.toMatchObject({ code: 'VALIDATION', message: 'The transfer list limit must be a positive whole number' });
    }
  });

  it('lists receipts newest first with their line counts', async () => {
    const incoming = await listTransfers(ctx, { direction: 'incoming', limit: 10 });
    expect(incoming.map((e) => [e.receipt.transferId, e.lineCount])).toEqual([['in-new', 3], ['in-old', 2]]);
  });

  it('counts in transit every sent transfer not received, one cancelled only in the cloud included', async () => {
    // Of 1..55: kind 2 (cloud cancelled) and kind 4 (plain sent) count; received, cancelled and drafts do not.
    expect(await inTransitCost(ctx)).toBe(22 * 1_000);
  });

  it('shows every receipt finishing while the inbox cannot be read', async () => {
    const item = (id: string, completed: boolean) => ({ id, transferNo: `TRF-${id}`, fromStoreId: 's-a', fromStoreName: 'Gulberg', sentAt: 5, totalCost: 1, claimed: true, completed, claimedAt: 5 });
    fh.intercept = (command) => {
      if (command === 'transfers_inbox') throw { code: 'CLOUD_OFFLINE', message: 'offline' };
      return undefined;
    };
    const offline = await loadIncomingRows(ctx);
    expect(offline.map((r) => [r.id, r.state])).toEqual([['in-new', 'finishing'], ['in-old', 'finishing']]);
    fh.intercept = (command) => (command === 'transfers_inbox' ? [item('in-old', true), item('waiting', false)] : undefined);
    const online = await loadIncomingRows(ctx);
    fh.intercept = null;
    expect(online.map((r) => [r.id, r.state])).toEqual([['waiting', 'claimed'], ['in-new', 'finishing'], ['in-old', 'received']]);
    expect(countIncomingBadge(online)).toBe(1);
  });
});
