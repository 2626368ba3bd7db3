// Runs a report's loader whenever its dependencies change and keeps only the answer of the
// latest run while the screen is shown; a failure becomes the text the report shows.
import { useEffect, useState, type DependencyList } from 'react';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';

export interface ReportData<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
}

export function useReportData<T>(loader: () => Promise<T>, deps: DependencyList): ReportData<T> {
  const t = useLookup();
  const [state, setState] = useState<ReportData<T>>({ data: null, error: null, loading: true });

  useEffect(() => {
    let superseded = false;
    setState((s) => ({ ...s, loading: true }));
    loader().then(
      (data) => {
        if (!superseded) setState({ data, error: null, loading: false });
      },
      (failure: unknown) => {
        if (!superseded) setState((s) => ({ data: s.data, error: errorMessage(failure, t), loading: false }));
      },
    );
    return () => {
      superseded = true;
    };
    // The caller's dependencies stand for the loader, which is a new closure every render.
  }, deps);

  return state;
}
