// Which reports the list offers to a user and a store: "Profit & Loss" needs view_profit,
// "Transfers" a store that has sent or received stock, "Tax report" a store that reports to a
// tax authority. The permission check is passed in, so the rule is checked for any role.
import type { Permission } from '../data';
import { REPORT_IDS, type ReportId } from './report_ids';

export interface ReportListGates {
  can(permission: Permission): boolean;
  transfersInUse: boolean;
  /** The store's fiscal_authority; null or "" when the store reports to none. */
  fiscalAuthority: string | null | undefined;
}

export function reportList(gates: ReportListGates): ReportId[] {
  const hidden = new Set<ReportId>();
  if (!gates.can('view_profit')) hidden.add('pnl');
  if (!gates.transfersInUse) hidden.add('transfers');
  if ((gates.fiscalAuthority ?? '') === '') hidden.add('tax');
  return REPORT_IDS.map((r) => r.id).filter((id) => !hidden.has(id));
}
