// Reads one sales report for the screen: for the period and its own inputs (`key`), and again
// when the store's data change; a failure becomes the text shown above the report's table.
import type { DependencyList } from 'react';

import type { DomainContext } from '../../data';
import { useReportData, type ReportData } from '../../backoffice';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';

export function useSalesReport<T>(load: (ctx: DomainContext) => Promise<T>, key: DependencyList): ReportData<T> {
  const dataVersion = useDataVersion();
  return useReportData((signal) => load(requireDomainContext(signal)), key, [dataVersion]);
}
