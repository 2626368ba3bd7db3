// The return dialog's rules for its rows, apart from the screen: what a typed quantity is in
// base units, whether it can be returned, the refund of the valid rows, what "Return items"
// sends, and the key that keeps one return id while nothing that defines the return changed.
// Pure.
import type { SaleDetailLine } from '../sale_detail';
import { refundForLine } from './refund_for_line';
import type { RequestedReturnLine } from './return_lines';

/** One table row as typed: the quantity's text, the unit it is in and the shelf tick. */
export interface ReturnRow {
  text: string;
  /** "sold": the line's own unit; "base": the product's base unit. */
  unit: 'sold' | 'base';
  restock: boolean;
}

export type RowState =
  | { kind: 'empty' }
  | { kind: 'valid'; qtyBase: number; refund: number }
  | { kind: 'invalid'; left: number };

/** Why "Return items" sends nothing. */
export type RequestProblem = { kind: 'noRows' } | { kind: 'tooMuch'; line: SaleDetailLine; left: number };

export const emptyRow = (): ReturnRow => ({ text: '', unit: 'sold', restock: true });

export function leftToReturn(line: Pick<SaleDetailLine, 'qtyBase' | 'returnedQtyBase'>): number {
  return Math.max(0, line.qtyBase - line.returnedQtyBase);
}

/** True when the line's unit holds more than one base unit, so the row offers both units. */
export function offersUnits(line: Pick<SaleDetailLine, 'unitFactor'>): boolean {
  return line.unitFactor > 1;
}

export function unitFactor(line: Pick<SaleDetailLine, 'unitFactor'>, unit: ReturnRow['unit']): number {
  return unit === 'sold' ? line.unitFactor : 1;
}

/** The most that can still be returned, in whole units of the row's unit. */
export function mostInUnit(line: SaleDetailLine, unit: ReturnRow['unit']): number {
  return Math.floor(leftToReturn(line) / unitFactor(line, unit));
}

/** Empty and 0 take no part; a whole number up to what is left is valid; anything else is not. */
export function rowState(line: SaleDetailLine, row: ReturnRow): RowState {
  const text = row.text.trim();
  const left = leftToReturn(line);
  if (text === '') return { kind: 'empty' };
  if (!/^[0-9]+$/.test(text)) return { kind: 'invalid', left };
  const qtyBase = Number(text) * unitFactor(line, row.unit);
  if (qtyBase === 0) return { kind: 'empty' };
  if (qtyBase > left) return { kind: 'invalid', left };
  return { kind: 'valid', qtyBase, refund: refundForLine(line, qtyBase) };
}

/** The refund shown under the table: the sum over the valid rows. */
export function refundTotal(lines: readonly SaleDetailLine[], rows: ReadonlyMap<string, ReturnRow>): number {
  return lines.reduce((sum, line) => {
    const state = rowState(line, rows.get(line.id) ?? emptyRow());
    return state.kind === 'valid' ? sum + state.refund : sum;
  }, 0);
}

/** The lines "Return items" sends, or why it sends nothing: the first invalid row, else no rows. */
export function returnRequest(
  lines: readonly SaleDetailLine[],
  rows: ReadonlyMap<string, ReturnRow>,
): { lines: RequestedReturnLine[] } | { problem: RequestProblem } {
  const requested: RequestedReturnLine[] = [];
  for (const line of lines) {
    const row = rows.get(line.id) ?? emptyRow();
    const state = rowState(line, row);
    if (state.kind === 'invalid') return { problem: { kind: 'tooMuch', line, left: state.left } };
    if (state.kind === 'valid') requested.push({ saleLineId: line.id, qtyBase: state.qtyBase, restock: row.restock });
  }
  return requested.length === 0 ? { problem: { kind: 'noRows' } } : { lines: requested };
}

/** The return id's key: the same sale, rows, refund target and reason keep the id. */
export function returnKey(saleId: string, lines: readonly RequestedReturnLine[], refundAccountId: string | null, reason: string): string {
  return JSON.stringify([saleId, lines, refundAccountId, reason]);
}
