// Transfers between branches over the last two months: this branch's own (a few drafts, most
// sent and at every cloud state, each line with its frozen snapshot), 200 transfers it took in
// (receipts with their lines; their stock is not moved, so the store keeps the movement count
// its sizes ask for), and the cloud inbox the native side caches: 500 items,
// the received ones among them, the rest on their way or claimed.
import { queryStep, sqlStep } from '../../data';
import { incomingTransfers, stockTransferLines, stockTransferReceiptLines, stockTransferReceipts, stockTransfers } from '../../data/schema';
import { DAY_MS } from '../../stock';
import type { BenchSection } from './generation_types';

const OUTGOING = 400;
const DRAFTS = 20;
const RECEIPTS = 200;
const INBOX = 500;
const CLOUD_STATES = ['local', 'registered', 'receiving', 'received', 'cancelled'] as const;
const BRANCHES = ['Gulberg', 'Clifton', 'Saddar', 'Johar Town', 'DHA Phase 5'];

function snapshotJson(i: number, packFactor: number, qtyBase: number): string {
  return JSON.stringify({
    productName: `Transferred product ${i}`,
    strength: '500mg',
    dosageForm: 'Tablet',
    manufacturerName: `Maker ${(i % 400) + 1}`,
    masterId: null,
    generics: [{ name: 'Paracetamol', strength: '500mg' }],
    barcodes: [],
    units: packFactor === 1 ? [{ name: 'Tablet', factor: 1, isBase: true }] : [{ name: 'Tablet', factor: 1, isBase: true }, { name: 'Strip', factor: packFactor, isBase: false }],
    packUnit: { name: packFactor === 1 ? 'Tablet' : 'Strip', factor: packFactor },
    batchNo: `TB${i}`,
    expiry: Date.UTC(2028, 5, 30),
    mrpPerPack: 1_200 * packFactor,
    tradePricePerPack: 1_000 * packFactor,
    unitCostBase: 1_000_000 + qtyBase,
  });
}

export const transfersSection: BenchSection = {
  name: 'transfers, receipts and the inbox cache',
  async make({ ctx, random, options, writer, made }) {
    const from = options.now - 60 * DAY_MS;
    const at = (i: number, of: number) => from + Math.floor(((options.now - from - DAY_MS) * i) / of);
    const year = new Date(options.now).getFullYear();
    const batchAt = () => made.batches[random.int(0, made.batches.length - 1)]!;

    for (let i = 0; i < OUTGOING; i += 1) {
      const created = at(i, OUTGOING);
      ctx.clockMs.ms = created;
      const id = ctx.ids.newId();
      const draft = i >= OUTGOING - DRAFTS;
      const state = CLOUD_STATES[i % CLOUD_STATES.length]!;
      const lines = random.int(1, 4);
      let total = 0;
      for (let n = 0; n < lines; n += 1) {
        const batch = batchAt();
        const product = made.products[batch.product]!;
        const qtyBase = product.packFactor * random.int(1, 5);
        const unitCostBase = 1_000_000 + qtyBase;
        total += Math.floor((qtyBase * unitCostBase + 5_000) / 10_000);
        await writer.add(
          queryStep(
            ctx.db.insert(stockTransferLines).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              transferId: id,
              productId: product.id,
              batchId: batch.id,
              qtyBase,
              unitCostBase,
              snapshotJson: draft ? null : snapshotJson(i * 4 + n, product.packFactor, qtyBase),
              createdAt: created,
              updatedAt: created,
            }),
          ),
        );
      }
      await writer.add(
        queryStep(
          ctx.db.insert(stockTransfers).values({
            id,
            storeId: ctx.storeId,
            transferNo: draft ? null : `TRF-${year}-${String(i + 1).padStart(6, '0')}`,
            toStoreId: `branch-${i % BRANCHES.length}`,
            toStoreName: BRANCHES[i % BRANCHES.length]!,
            status: draft ? 'draft' : state === 'local' && i % 10 === 0 ? 'cancelled' : 'sent',
            totalCost: draft ? 0 : total,
            createdBy: made.ownerId,
            sentAt: draft ? null : created + 60_000,
            cancelledAt: !draft && state === 'local' && i % 10 === 0 ? created + 120_000 : null,
            cloudStatus: draft ? 'local' : state,
            receivedSummaryJson: !draft && state === 'received' ? JSON.stringify({ totalCostLost: i % 3 === 0 ? 150 : 0, totalCostReceived: total - (i % 3 === 0 ? 150 : 0) }) : null,
            createdAt: created,
            updatedAt: created,
          }),
        ),
      );
    }

    // The numbering goes on after the last number given, as the sends would have left it: the
    // store's next send is numbered after them.
    await writer.add(
      sqlStep(
        'INSERT INTO sequences (name, year, next_value) VALUES (?, ?, ?) ON CONFLICT(name, year) DO UPDATE SET next_value = max(next_value, excluded.next_value)',
        ['transfer', year, OUTGOING - DRAFTS + 1],
        1,
      ),
    );

    for (let i = 0; i < INBOX; i += 1) {
      const sent = at(i, INBOX);
      ctx.clockMs.ms = sent;
      const transferId = `incoming-${i}`;
      const received = i < RECEIPTS;
      let totalCost = 0;
      if (received) {
        const receiptId = ctx.ids.newId();
        ctx.clockMs.ms = sent + 3_600_000;
        let receivedCost = 0;
        for (let n = 0; n < 2; n += 1) {
          const batch = batchAt();
          const product = made.products[batch.product]!;
          const qtySent = product.packFactor * 2;
          const qtyReceived = n === 1 && i % 4 === 0 ? qtySent - 1 : qtySent;
          const unitCostBase = 900_000;
          totalCost += Math.floor((qtySent * unitCostBase + 5_000) / 10_000);
          receivedCost += Math.floor((qtyReceived * unitCostBase + 5_000) / 10_000);
          await writer.add(
            queryStep(
              ctx.db.insert(stockTransferReceiptLines).values({
                id: ctx.ids.newId(),
                storeId: ctx.storeId,
                receiptId,
                transferLineId: `${transferId}-line-${n}`,
                productId: product.id,
                batchId: batch.id,
                qtySentBase: qtySent,
                qtyReceivedBase: qtyReceived,
                unitCostBase,
                createdAt: ctx.clock.now(),
                updatedAt: ctx.clock.now(),
              }),
            ),
          );
        }
        await writer.add(
          queryStep(
            ctx.db.insert(stockTransferReceipts).values({
              id: receiptId,
              storeId: ctx.storeId,
              receiptNo: `TRR-${year}-${String(i + 1).padStart(6, '0')}`,
              transferId,
              fromStoreId: `branch-${i % BRANCHES.length}`,
              fromStoreName: BRANCHES[i % BRANCHES.length]!,
              totalCostReceived: receivedCost,
              totalCostLost: totalCost - receivedCost,
              receivedBy: made.ownerId,
              createdAt: ctx.clock.now(),
              updatedAt: ctx.clock.now(),
            }),
          ),
        );
      } else {
        totalCost = 1_000 * random.int(5, 500);
      }
      const claimed = received || i % 3 === 0;
      await writer.add(
        queryStep(
          ctx.db.insert(incomingTransfers).values({
            id: transferId,
            storeId: ctx.storeId,
            transferNo: `TRF-${year}-${String(100_000 + i).padStart(6, '0')}`,
            fromStoreId: `branch-${i % BRANCHES.length}`,
            fromStoreName: BRANCHES[i % BRANCHES.length]!,
            sentAt: sent,
            registeredAt: sent + 30_000,
            totalCost,
            payloadJson: null,
            claimedAt: claimed ? sent + 1_800_000 : null,
            completedAt: received && i % 4 !== 1 ? sent + 7_200_000 : null,
            cachedAt: options.now - 60_000,
          }),
        ),
      );
    }
  },
};
