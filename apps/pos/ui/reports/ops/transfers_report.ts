// The transfers report: stock sent to and received from other branches in the period, per
// branch, with what went missing on the way, and what is on its way now.
import type { Period } from '../../backoffice';
import { num, queryRows } from '../../backoffice';
import type { DomainContext } from '../../data';
import { receivedLossOf, stockInTransit } from '../../transfers';

export interface TransferBranchRow {
  storeId: string;
  /** The newest non-empty name the branch went by, or null. */
  name: string | null;
  sentCount: number;
  sentCost: number;
  /** Cost the branch reported lost on receiving what was sent to it. */
  shortOnSent: number;
  receivedCount: number;
  receivedCost: number;
  /** Cost lost on what came from the branch. */
  shortOnReceived: number;
}

export interface TransfersReport {
  branches: TransferBranchRow[];
  sentCount: number;
  sentCost: number;
  receivedCount: number;
  receivedCost: number;
  transitLoss: number;
  inTransit: { count: number; cost: number };
}

export async function transfersReport(ctx: DomainContext, period: Period): Promise<TransfersReport> {
  const [sent, received, inTransit] = await Promise.all([
    queryRows(
      ctx,
      `SELECT to_store_id, to_store_name, sent_at, total_cost, cloud_status, received_summary_json
         FROM stock_transfers
        WHERE store_id = ? AND deleted_at IS NULL AND status = 'sent'
          AND created_at < ? AND sent_at >= ? AND sent_at < ?`,
      [ctx.storeId, period.to, period.from, period.to],
      ['storeId', 'name', 'at', 'cost', 'cloudStatus', 'summary'],
    ),
    queryRows(
      ctx,
      `SELECT from_store_id, from_store_name, created_at, total_cost_received, total_cost_lost
         FROM stock_transfer_receipts
        WHERE store_id = ? AND deleted_at IS NULL AND created_at >= ? AND created_at < ?`,
      [ctx.storeId, period.from, period.to],
      ['storeId', 'name', 'at', 'cost', 'lost'],
    ),
    stockInTransit(ctx),
  ]);

  const branches = new Map<string, TransferBranchRow & { namedAt: number }>();
  const branch = (storeId: string, name: unknown, at: number) => {
    let row = branches.get(storeId);
    if (row === undefined) {
      row = { storeId, name: null, namedAt: -Infinity, sentCount: 0, sentCost: 0, shortOnSent: 0, receivedCount: 0, receivedCost: 0, shortOnReceived: 0 };
      branches.set(storeId, row);
    }
    // The newest name wins, but a blank one never hides a name already known.
    const text = typeof name === 'string' ? name.trim() : '';
    if (text !== '' && at >= row.namedAt) {
      row.name = text;
      row.namedAt = at;
    }
    return row;
  };
  for (const t of sent) {
    const row = branch(String(t.storeId), t.name, num(t.at));
    row.sentCount += 1;
    row.sentCost += num(t.cost);
    if (t.cloudStatus === 'received') row.shortOnSent += receivedLossOf(t.summary === null ? null : String(t.summary));
  }
  for (const r of received) {
    const row = branch(String(r.storeId), r.name, num(r.at));
    row.receivedCount += 1;
    row.receivedCost += num(r.cost);
    row.shortOnReceived += num(r.lost);
  }

  const rows = [...branches.values()]
    .map(({ namedAt: _namedAt, ...row }) => row)
    .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.storeId < b.storeId ? -1 : a.storeId > b.storeId ? 1 : 0));
  const sum = (pick: (r: TransferBranchRow) => number) => rows.reduce((s, r) => s + pick(r), 0);
  return {
    branches: rows,
    sentCount: sum((r) => r.sentCount),
    sentCost: sum((r) => r.sentCost),
    receivedCount: sum((r) => r.receivedCount),
    receivedCost: sum((r) => r.receivedCost),
    transitLoss: sum((r) => r.shortOnSent + r.shortOnReceived),
    inTransit,
  };
}
