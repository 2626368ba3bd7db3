// What an account owed before the shop used this app is never a stored figure: it is the sum of
// the account's "opening_balance" ledger entries, so setting or correcting it adds an entry of
// the difference and the statement shows every change. Used by the customer and supplier writes.
import { auditStep, type AuditEntry, type DomainContext, type PlanStep } from '../../data';

export interface OpeningBalanceChange {
  /** The opening balance now (paisa). */
  previous: number;
  /** The one asked for; undefined leaves it as it is. */
  wanted: number | undefined;
  /** The ledger entry of the difference (new − previous). */
  entry(difference: number): PlanStep;
  /** Who and what the audit row names; its details are {openingBalance, previous}. */
  audit: Omit<AuditEntry, 'details' | 'detailsSql'>;
}

/** The entry and its audit row; none when nothing changes. */
export function openingBalanceSteps(at: DomainContext, change: OpeningBalanceChange): PlanStep[] {
  const { previous, wanted } = change;
  if (wanted === undefined || wanted === previous) return [];
  return [change.entry(wanted - previous), auditStep(at, { ...change.audit, details: { openingBalance: wanted, previous } })];
}
