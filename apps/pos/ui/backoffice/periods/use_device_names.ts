// The store's PCs, removed ones included, for the reports that name the PC of a document.
import { useCallback, useEffect, useState } from 'react';

import { listDevices, type DeviceRow } from '../../devices';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';

export interface DeviceNames {
  devices: DeviceRow[];
  /** More than one PC has ever been registered. */
  multi: boolean;
  /** The PC's name; documents made before the store had PCs (no id) read "Before counters". */
  nameOf(deviceId: string | null | undefined): string;
}

/** The name of the PC with the id among `rows`, or null for no id or an id not among them. */
export function deviceNameOf(rows: readonly Pick<DeviceRow, 'id' | 'name'>[], deviceId: string | null | undefined): string | null {
  if (deviceId == null || deviceId === '') return null;
  return rows.find((row) => row.id === deviceId)?.name ?? null;
}

export function useDeviceNames(): DeviceNames {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [rows, setRows] = useState<DeviceRow[]>([]);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    // Without the names a report still shows its figures, so a failed read leaves the list empty.
    listDevices(ctx, { includeInactive: true }).then(
      (next) => !gone && setRows(next),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [ctx]);

  const nameOf = useCallback(
    (deviceId: string | null | undefined) => deviceNameOf(rows, deviceId) ?? t('reports.periods.beforeCounters'),
    [rows, t],
  );
  return { devices: rows, multi: rows.length > 1, nameOf };
}
