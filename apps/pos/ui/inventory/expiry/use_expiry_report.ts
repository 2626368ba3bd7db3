// The expiry screen's read: the report as far ahead as its groups need, loaded at start, when
// the window changes (no rows while a new window loads: an earlier, shorter one would leave
// some out) and again whenever the data changes.
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useKeyedRead } from '../../kit/store/use_keyed_read';
import { expiryReport, type ExpiryReportRow } from '../../stock';

export interface ExpiryReportState {
  rows: ExpiryReportRow[] | null;
  loadError: string | null;
  reload(): void;
}

export function useExpiryReport(withinDays: number): ExpiryReportState {
  const dataVersion = useDataVersion();
  const report = useKeyedRead(() => expiryReport(requireDomainContext(), { withinDays }), [withinDays], { refresh: [dataVersion] });
  return { rows: report.value, loadError: report.loadError, reload: report.retry };
}
