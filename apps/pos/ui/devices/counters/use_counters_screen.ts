// The counters screen's data: the live PCs, the hub's state, which counters the hub has seen,
// the open shifts and the users, read together on opening and after each change made there.
// A failed read keeps what was shown and gives its text; nothing polls.
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { listDevices } from '../device_list';
import type { DeviceRow } from '../devices';
import { readCountersSeen, readHubStatus, type CounterSeen, type HubStatus } from '../hub_commands';
import type { CountersPageParts, OpenShift, ScreenUser } from './counters_parts';

export const OPEN_SHIFTS_SHOWN = 200;

export interface CountersData {
  devices: DeviceRow[];
  hub: HubStatus | null;
  seen: Map<string, CounterSeen>;
  shifts: OpenShift[];
  users: ScreenUser[];
}

export interface CountersScreen {
  /** null until the first read succeeded. */
  data: CountersData | null;
  error: string | null;
  setError(text: string | null): void;
  setHub(hub: HubStatus | null): void;
  reload(): void;
}

export function useCountersScreen(parts: Pick<CountersPageParts, 'listOpenShifts' | 'listUsers'>): CountersScreen {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [data, setData] = useState<CountersData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    if (ctx === null) return;
    const mine = ++latest.current;
    Promise.all([
      listDevices(ctx),
      readHubStatus(),
      readCountersSeen(),
      parts.listOpenShifts(ctx, OPEN_SHIFTS_SHOWN),
      parts.listUsers(ctx),
    ]).then(
      ([devices, hub, seen, shifts, users]) => {
        if (mine !== latest.current) return;
        setData({ devices, hub, seen, shifts, users });
        setError(null);
      },
      (failure: unknown) => mine === latest.current && setError(errorMessage(failure, t)),
    );
  }, [ctx, parts, round, t]);

  const reload = useCallback(() => setRound((r) => r + 1), []);
  const setHub = useCallback((hub: HubStatus | null) => setData((d) => (d === null ? d : { ...d, hub })), []);
  return { data, error, setError, setHub, reload };
}
