// What the reports screen asks the database before it lists the reports: whether stock
// transfers are in use (once, when the screen opens; false on failure) and the number of
// products to reorder (on open and again whenever the chosen report changes; null when the read
// fails, which shows no badge).
import { useEffect, useState } from 'react';

import { useAppStore } from '../kit/store/app_store';
import { lowStockCount } from '../stock';
import { transfersInUse } from '../transfers';
import type { ReportId } from './report_ids';

export function useTransfersInUse(): boolean {
  const ctx = useAppStore((s) => s.ctx);
  const [inUse, setInUse] = useState(false);
  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    transfersInUse(ctx).then(
      (answer) => !gone && setInUse(answer),
      () => !gone && setInUse(false),
    );
    return () => {
      gone = true;
    };
  }, [ctx]);
  return inUse;
}

export function useReorderCount(selected: ReportId): number | null {
  const ctx = useAppStore((s) => s.ctx);
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    lowStockCount(ctx).then(
      (n) => !gone && setCount(n),
      () => !gone && setCount(null),
    );
    return () => {
      gone = true;
    };
  }, [ctx, selected]);
  return count;
}
