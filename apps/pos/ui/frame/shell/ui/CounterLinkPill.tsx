// The counter's link status at the foot of the sidebar: this counter's name with "Main PC
// connected", or "Main PC unreachable"; the tooltip names the main PC and its address.
import { Wifi, WifiOff } from 'lucide-react';

import { useLookup } from '../../../kit/translate/use_lookup';
import { useAppStore } from '../../../kit/store/app_store';
import { cn } from '../../../kit/ui/cn';
import { counterPillTooltip } from './counter_link_view';

export function CounterLinkPill() {
  const t = useLookup();
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const counter = useAppStore((s) => s.counter);
  if (!onCounter || counter === null) return null;
  const connected = counter.connected;
  return (
    <div
      role="status"
      title={counterPillTooltip(counter)}
      className={cn(
        'flex min-w-0 items-center gap-1.5 rounded-md px-2 py-1 text-[12px] font-medium',
        connected ? 'text-ok' : 'bg-warn-bg text-warn-ink',
      )}
    >
      {connected ? <Wifi size={14} className="shrink-0" /> : <WifiOff size={14} className="shrink-0" />}
      <span className="truncate">
        {connected ? t('counters.pill.connected', { deviceName: counter.deviceName ?? '' }) : t('counters.pill.unreachable')}
      </span>
    </div>
  );
}
