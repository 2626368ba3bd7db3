// The bill editor's read: the bill with its supplier and lines, and its warnings, loaded
// together, and again whenever the data changes (a line added or removed, the bill posted).
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { loadPurchaseForEdit, type PurchaseForEdit } from './purchase_reads';
import { purchaseWarnings, type PurchaseWarning } from './purchase_warnings';

export interface LoadedBill {
  bill: PurchaseForEdit | null;
  warnings: PurchaseWarning[];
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
