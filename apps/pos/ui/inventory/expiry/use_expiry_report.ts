// The expiry screen's read: the report as far ahead as its groups need, loaded at start, when
// the window changes and whenever the data changes. A later answer of an older load is dropped.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { expiryReport, type ExpiryReportRow } from '../../stock';

export interface ExpiryReportState {
  rows: ExpiryReportRow[] | null;
  loadError: string | null;
  reload(): void;
}

export function useExpiryReport(withinDays: number): ExpiryReportState {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<ExpiryReportState, 'reload'>>({ rows: null, loadError: null });

  useEffect(() => {
    let gone = false;
    expiryReport(requireDomainContext(), { withinDays }).then(
      (rows) => !gone && setState({ rows, loadError: null }),
      (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
    );
    return () => {
      gone = true;
    };
  }, [withinDays, dataVersion, asked, t]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, reload };
}
