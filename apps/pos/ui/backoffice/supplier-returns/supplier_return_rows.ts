// The return dialog's rules for its rows, apart from the screen: what a typed quantity is in base
// units, the credit a row proposes or was given, which rows take part, the total, and what
// "Return stock" sends or why it sends nothing. Pure.
import { parseRupees } from '../../kit/format';
import { suggestedCredit } from './suggested_credit';
import type { SupplierReturnLineInput } from './supplier_return_input';
import type { ReturnableBatch } from './supplier_return_reads';

/** One table row as typed. */
export interface ReturnRow {
  text: string;
  /** "pack": the batch's pack unit; "base": the product's base unit. */
  unit: 'pack' | 'base';
  /** The credit typed in rupees; empty takes the suggestion. */
  credit: string;
}

export type RowState =
  /** Blank or 0: the row takes no part. */
  | { kind: 'idle' }
  /** Not a whole number: no quantity, so no suggestion either. */
  | { kind: 'unreadable' }
  | { kind: 'counted'; qtyBase: number; suggested: number; credit: number; valid: boolean };

export type ReturnRequest =
  | { lines: SupplierReturnLineInput[] }
  | { problem: 'noRows' }
  | { problem: 'checkRow'; batch: ReturnableBatch };

export const emptyRow = (): ReturnRow => ({ text: '', unit: 'pack', credit: '' });

/** A pre-filled batch starts with its quantity in base units. */
export const prefilledRow = (qtyBase: number): ReturnRow => ({ text: String(qtyBase), unit: 'base', credit: '' });

/** True when the pack holds more than one base unit, so the row offers both units. */
export const offersUnits = (batch: Pick<ReturnableBatch, 'packFactor'>): boolean => batch.packFactor > 1;

/** A new quantity or unit clears the typed credit: it was agreed for the old quantity. */
export function changeRow(row: ReturnRow, change: Partial<ReturnRow>): ReturnRow {
  const recount = (change.text !== undefined && change.text !== row.text) || (change.unit !== undefined && change.unit !== row.unit);
  return { ...row, ...change, credit: change.credit ?? (recount ? '' : row.credit) };
}

export function rowState(batch: ReturnableBatch, row: ReturnRow): RowState {
  const text = row.text.trim();
  if (text === '') return { kind: 'idle' };
  if (!/^[0-9]+$/.test(text)) return { kind: 'unreadable' };
  const qtyBase = Number(text) * (row.unit === 'pack' ? batch.packFactor : 1);
  if (qtyBase === 0) return { kind: 'idle' };
  const suggested = suggestedCredit(batch.unitCostBase, qtyBase);
  const credit = row.credit.trim() === '' ? suggested : parseRupees(row.credit);
  const creditValid = Number.isFinite(credit) && credit >= 0;
  return { kind: 'counted', qtyBase, suggested, credit, valid: creditValid && Number.isSafeInteger(qtyBase) && qtyBase <= batch.qtyOnHand };
}

const stateOf = (batch: ReturnableBatch, rows: ReadonlyMap<string, ReturnRow>) => rowState(batch, rows.get(batch.batchId) ?? emptyRow());

/** "Total credit": the sum of the readable credits of the rows that take part. */
export function totalCredit(batches: readonly ReturnableBatch[], rows: ReadonlyMap<string, ReturnRow>): number {
  return batches.reduce((sum, batch) => {
    const state = stateOf(batch, rows);
    return state.kind === 'counted' && Number.isFinite(state.credit) && state.credit >= 0 ? sum + state.credit : sum;
  }, 0);
}

/** The lines to send, in table order, or why nothing can be sent (the first row at fault). */
export function returnRequest(batches: readonly ReturnableBatch[], rows: ReadonlyMap<string, ReturnRow>): ReturnRequest {
  const lines: SupplierReturnLineInput[] = [];
  let taking = false;
  for (const batch of batches) {
    const state = stateOf(batch, rows);
    if (state.kind === 'idle') continue;
    taking = true;
    if (state.kind === 'unreadable' || !state.valid) return { problem: 'checkRow', batch };
    lines.push({ batchId: batch.batchId, qtyBase: state.qtyBase, amount: state.credit });
  }
  return taking ? { lines } : { problem: 'noRows' };
}
