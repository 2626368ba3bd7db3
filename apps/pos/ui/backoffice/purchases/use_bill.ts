// The bill editor's read: the bill with its supplier and lines, and its warnings, loaded
// together, and again whenever the data changes (a line added or removed, the bill posted).
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { loadPurchaseForEdit, purchaseWarnings } from '..';

export type BillForEdit = Awaited<ReturnType<typeof loadPurchaseForEdit>>;
export type BillLine = BillForEdit['lines'][number];
export type BillWarning = Awaited<ReturnType<typeof purchaseWarnings>>[number];

export interface LoadedBill {
  bill: BillForEdit | null;
  warnings: BillWarning[];
  loadError: string | null;
  reload(): void;
}

export function useBill(purchaseId: string): LoadedBill {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<LoadedBill, 'reload'>>({ bill: null, warnings: [], loadError: null });

  useEffect(() => {
    let gone = false;
    const ctx = requireDomainContext();
    Promise.all([loadPurchaseForEdit(ctx, purchaseId), purchaseWarnings(ctx, purchaseId)]).then(
      ([bill, warnings]) => !gone && setState({ bill, warnings, loadError: null }),
      (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
    );
    return () => {
      gone = true;
    };
  }, [purchaseId, dataVersion, asked, t]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, reload };
}
