// A supplier's statement: each ledger entry named by what caused it, with the balance after it.
// Pure; the dialog turns the kinds into the catalogue's labels.
import { ledgerStatementLines, type StatementLine } from '../../kit/ledger/statement_lines';
import type { SupplierLedgerEntry } from './supplier_reads';

export type SupplierEntryKind = 'openingBalance' | 'moneyReceived' | 'billPosted' | 'returnClaim' | 'payment' | 'adjustment';
export type SupplierStatementLine = StatementLine<SupplierEntryKind>;

const KIND_OF_TYPE: Record<SupplierLedgerEntry['type'], SupplierEntryKind> = {
  purchase: 'billPosted',
  purchase_return: 'returnClaim',
  payment: 'payment',
  adjustment: 'adjustment',
};

export function supplierEntryKind(entry: Pick<SupplierLedgerEntry, 'type' | 'refType'>): SupplierEntryKind {
  if (entry.refType === 'opening_balance') return 'openingBalance';
  if (entry.refType === 'supplier_refund') return 'moneyReceived';
  return KIND_OF_TYPE[entry.type];
}

/** The entries as the ledger pages give them (newest first), the newest carrying the balance now. */
export function supplierStatementLines(entries: readonly SupplierLedgerEntry[], balance: number): SupplierStatementLine[] {
  return ledgerStatementLines(entries, balance, supplierEntryKind);
}
