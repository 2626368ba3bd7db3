// The words of the cloud screens built from a status: how long ago the last push was, an
// interval in the largest whole unit, the status line of the pill and the page's badge, and the
// line under "Back up now". Each takes the time to compare with, so a render passes its clock.
import type { BadgeVariant } from '../kit/ui/Badge';
import { formatTime } from '../kit/format/datetime';
import type { CloudStatus } from '../kit/store/cloud_status';
import { translate } from '../i18n/i18n';

/** The push interval the native side uses when none is stored. */
const DEFAULT_SYNC_INTERVAL_SECS = 300;
/** Manual backups are spaced by the push interval, but never more than an hour apart. */
const MAX_MANUAL_SPACING_SECS = 3600;

/** "just now", "5 min ago", "3 h ago", or the day and short month of `at` ("5 Mar"). */
export function formatTimeAgo(at: number, now: number): string {
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return translate('cloud.justNow');
  if (minutes < 60) return translate('cloud.minutesAgo', { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return translate('cloud.hoursAgo', { count: hours });
  return new Date(at).toLocaleDateString('en-PK', { day: 'numeric', month: 'short' });
}

const UNITS: readonly [seconds: number, key: string][] = [
  [86_400, 'cloud.every.days'],
  [3600, 'cloud.every.hours'],
  [60, 'cloud.every.minutes'],
];

/** "30 seconds", "5 minutes", "2 hours" (5,400 s, rounded half up), "1 day"; null counts as 300 s. */
export function formatSyncInterval(seconds: number | null): string {
  const secs = seconds ?? DEFAULT_SYNC_INTERVAL_SECS;
  for (const [size, key] of UNITS) {
    if (secs >= size) return translate(key, { count: Math.round(secs / size) });
  }
  return translate('cloud.every.seconds', { count: secs });
}

/** The one-line status of the pill and the page's badge. */
export function cloudStatusLabel(status: CloudStatus, now: number): string {
  switch (status.state) {
    case 'ok':
      return status.lastPushAt === null
        ? translate('cloud.pill.okNoTime')
        : translate('cloud.pill.ok', { when: formatTimeAgo(status.lastPushAt, now) });
    case 'uploading':
      return translate('cloud.pill.uploading', { count: status.pending });
    case 'offline':
      return translate('cloud.pill.offline', { count: status.pending });
    default:
      return translate('cloud.pill.attention');
  }
}

/** The page's badge tone for a state. */
export function cloudStatusTone(state: string): BadgeVariant {
  if (state === 'ok') return 'ok';
  if (state === 'attention') return 'danger';
  return 'neutral';
}

export interface ManualBackupLine {
  /** Whether "Back up now" may be pressed. */
  enabled: boolean;
  /** The line under the button. */
  text: string;
}

/** Whether a manual backup is allowed at `now`, and the line that says when. */
export function manualBackupLine(status: CloudStatus, now: number): ManualBackupLine {
  if (status.nextManualAt !== null && status.nextManualAt > now) {
    return { enabled: false, text: translate('cloud.manualUsed', { time: formatTime(status.nextManualAt) }) };
  }
  const every = status.syncIntervalSecs ?? DEFAULT_SYNC_INTERVAL_SECS;
  return {
    enabled: true,
    text: translate('cloud.manualHint', {
      every: formatSyncInterval(every),
      manual: formatSyncInterval(Math.min(every, MAX_MANUAL_SPACING_SECS)),
    }),
  };
}
