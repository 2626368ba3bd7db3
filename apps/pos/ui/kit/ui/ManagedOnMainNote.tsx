// The note a counter shows where a setting belongs to the main PC.
import { Monitor } from 'lucide-react';

import { useLookup } from '../translate/use_lookup';

export function ManagedOnMainNote({ detail }: { detail: string }) {
  const t = useLookup();
  return (
    <div role="note" className="flex gap-3 rounded-lg border border-line bg-surface-2 p-3 text-[13px]">
      <Monitor size={18} className="mt-0.5 shrink-0 text-muted" aria-hidden="true" />
      <div className="flex flex-col gap-0.5">
        <p className="font-medium text-ink">{t('counters.managed.title')}</p>
        <p className="text-muted">{detail}</p>
      </div>
    </div>
  );
}
