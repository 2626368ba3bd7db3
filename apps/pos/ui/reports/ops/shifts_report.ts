// The shifts report: the shifts opened in the period, with each one's sales, drawer expenses
// and cash result. Reads the store's 200 most recently opened shifts, so a period further back
// than those shows none of its older shifts.
import type { Period } from '../../backoffice';
import type { DomainContext } from '../../data';
import { listShifts, summarizeShift, type ShiftListEntry } from '../../sell';
import { chunked } from '../id_chunks';

/** How many of the newest shifts the report looks at. */
export const SHIFTS_REPORT_LIMIT = 200;
const SUMMARIES_AT_ONCE = 8;

export interface ShiftReportRow {
  id: string;
  userName: string;
  deviceId: string | null;
  openedAt: number;
  closedAt: number | null;
  saleCount: number;
  salesTotal: number;
  /** Expenses paid from the drawer in the shift, cancelled ones aside. */
  expensesTotal: number;
  cancelledExpenses: number;
  /** The figure saved when the shift closed, else what the drawer should hold now. */
  expectedCash: number;
  countedCash: number | null;
  difference: number | null;
}

export async function shiftsReport(ctx: DomainContext, period: Period): Promise<ShiftReportRow[]> {
  const shifts = await listShifts(ctx, { limit: SHIFTS_REPORT_LIMIT });
  const inPeriod = shifts.filter((s) => s.openedAt >= period.from && s.openedAt < period.to);
  const rows: ShiftReportRow[] = [];
  // A shift's summary is several reads: a few shifts at a time, not a flood of all of them at once.
  for (const slice of chunked(inPeriod, SUMMARIES_AT_ONCE)) rows.push(...(await Promise.all(slice.map((s) => shiftRow(ctx, s)))));
  return rows;
}

async function shiftRow(ctx: DomainContext, s: ShiftListEntry): Promise<ShiftReportRow> {
  const summary = await summarizeShift(ctx, s.id);
  return {
    id: s.id,
    userName: s.userName,
    deviceId: s.deviceId,
    openedAt: s.openedAt,
    closedAt: s.closedAt,
    saleCount: summary.saleCount,
    salesTotal: summary.salesTotal,
    expensesTotal: summary.expensesTotal,
    cancelledExpenses: summary.expenses.filter((e) => e.cancelled).length,
    expectedCash: s.expectedCash ?? summary.expectedCash,
    countedCash: s.countedCash,
    difference: s.difference,
  };
}
