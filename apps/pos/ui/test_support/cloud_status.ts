// A cloud status for tests: linked, all pushed, the default interval, with the given changes.
import type { CloudStatus } from '../data';

export function cloudStatus(fields: Partial<CloudStatus> = {}): CloudStatus {
  return {
    configured: true,
    linked: true,
    state: 'ok',
    pending: 0,
    parked: 0,
    lastPushAt: null,
    lastError: null,
    syncIntervalSecs: 300,
    nextManualAt: null,
    ...fields,
  };
}
