// A product's newest stock movements with the facts a history line shows: the batch, who made
// the movement, and for transfers the other branch and the number both sides know the transfer
// by. A received transfer is shown by the sender's number, since that is what the sender
// quotes on the phone; the local receipt number stands in only when the sender's is unknown.
import { and, desc, eq, getTableColumns, inArray } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';

import type { DomainContext } from '../data';
import {
  batches,
  incomingTransfers,
  stockMovements,
  stockTransferReceipts,
  stockTransfers,
  users,
} from '../data/schema';
import type { StockMovement } from './movement_reads';

export interface MovementTransfer {
  /** "sent" and "returned" are this store's own transfer; "received" came from another branch. */
  kind: 'sent' | 'returned' | 'received';
  branch: string;
  number: string;
}

export interface MovementHistoryRow extends StockMovement {
  batchNo: string;
  expiry: number;
  userName: string | null;
  transfer: MovementTransfer | null;
}

const ownTransfer = alias(stockTransfers, 'own_transfer');
const receipt = alias(stockTransferReceipts, 'receipt');
const incoming = alias(incomingTransfers, 'incoming');

function transferOf(row: {
  type: StockMovement['type'];
  ownNo: string | null;
  toStoreName: string | null;
  receiptNo: string | null;
  fromStoreName: string | null;
  senderNo: string | null;
}): MovementTransfer | null {
  if (row.ownNo && row.toStoreName) {
    return { kind: row.type === 'transfer_out' ? 'sent' : 'returned', branch: row.toStoreName, number: row.ownNo };
  }
  if (row.receiptNo && row.fromStoreName) {
    return { kind: 'received', branch: row.fromStoreName, number: row.senderNo || row.receiptNo };
  }
  return null;
}

export async function movementHistory(ctx: DomainContext, productId: string, limit = 50): Promise<MovementHistoryRow[]> {
  const isTransfer = inArray(stockMovements.type, ['transfer_out', 'transfer_in']);
  const isTransferIn = eq(stockMovements.type, 'transfer_in');
  const rows = await ctx.db
    .select({
      ...getTableColumns(stockMovements),
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      userName: users.name,
      ownNo: ownTransfer.transferNo,
      toStoreName: ownTransfer.toStoreName,
      receiptNo: receipt.receiptNo,
      fromStoreName: receipt.fromStoreName,
      senderNo: incoming.transferNo,
    })
    .from(stockMovements)
    .innerJoin(batches, eq(batches.id, stockMovements.batchId))
    .leftJoin(users, eq(users.id, stockMovements.userId))
    .leftJoin(
      ownTransfer,
      and(isTransfer, eq(ownTransfer.id, stockMovements.refId), eq(ownTransfer.storeId, ctx.storeId)),
    )
    .leftJoin(
      receipt,
      and(isTransferIn, eq(receipt.transferId, stockMovements.refId), eq(receipt.storeId, ctx.storeId)),
    )
    .leftJoin(
      incoming,
      and(isTransferIn, eq(incoming.id, stockMovements.refId), eq(incoming.storeId, ctx.storeId)),
    )
    .where(and(eq(stockMovements.storeId, ctx.storeId), eq(stockMovements.productId, productId)))
    .orderBy(desc(stockMovements.createdAt), desc(stockMovements.id))
    .limit(limit);
  return rows.map(({ ownNo, toStoreName, receiptNo, fromStoreName, senderNo, ...movement }) => ({
    ...movement,
    transfer: transferOf({ type: movement.type, ownNo, toStoreName, receiptNo, fromStoreName, senderNo }),
  }));
}
