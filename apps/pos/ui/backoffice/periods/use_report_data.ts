// Runs a report's loader for its key (the period and the report's own inputs) and gives only
// that key's answer: a report never shows another period's figures. A change in `refresh` (the
// data version, say) reads again and keeps the figures shown meanwhile; a failure becomes the
// text the report shows. The loader's signal is aborted once its figures would no longer be
// shown: a loader that reads through requireDomainContext(signal) then sends no more reads.
import type { DependencyList } from 'react';

import { useKeyedRead } from '../../kit/store/use_keyed_read';

export interface ReportData<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
  retry(): void;
}

export function useReportData<T>(loader: (signal: AbortSignal) => Promise<T>, key: DependencyList, refresh: DependencyList = []): ReportData<T> {
  const read = useKeyedRead(loader, key, { refresh });
  return { data: read.value, error: read.loadError, loading: read.loading, retry: read.retry };
}
