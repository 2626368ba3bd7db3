// The cloud backup's status at the foot of the sidebar, asked every 15 s: an icon by state and
// one line of text. A user who may change settings gets a link to Settings > Cloud; others see
// plain text. Nothing shows before the first answer, after a failed one, or while not linked.
import { Link } from '@tanstack/react-router';
import { CloudCheck, CloudOff, CloudUpload, TriangleAlert, type LucideIcon } from 'lucide-react';

import { clockNow } from '../kit/clock/clock_now';
import { useCloudStatus } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { cn } from '../kit/ui/cn';
import { cloudStatusLabel } from './cloud_text';

export const CLOUD_SETTINGS_PATH = '/app/settings/cloud';

const LOOKS: Record<string, { icon: LucideIcon; className: string }> = {
  ok: { icon: CloudCheck, className: 'text-ok' },
  uploading: { icon: CloudUpload, className: 'text-muted' },
  offline: { icon: CloudOff, className: 'text-muted' },
  attention: { icon: TriangleAlert, className: 'bg-danger/12 text-danger' },
};

export function CloudStatusPill({ canOpenSettings }: { canOpenSettings: boolean }) {
  const t = useLookup();
  const { status } = useCloudStatus();
  if (status === null || status.state === 'hidden') return null;
  const look = LOOKS[status.state] ?? LOOKS.attention;
  const Icon = look.icon;
  const body = (
    <>
      <Icon size={14} className="shrink-0" aria-hidden="true" />
      <span className="truncate">{cloudStatusLabel(status, clockNow())}</span>
    </>
  );
  const line = cn('flex min-w-0 items-center gap-1.5 rounded-md px-2 py-1 text-[12px] font-medium', look.className);
  if (!canOpenSettings) {
    return (
      <div role="status" aria-label={t('cloud.pill.label')} className={line}>
        {body}
      </div>
    );
  }
  return (
    <div role="status" aria-label={t('cloud.pill.label')} className="flex min-w-0">
      <Link to={CLOUD_SETTINGS_PATH} className={cn(line, 'w-full outline-none hover:bg-surface-2 focus-visible:ring-2 focus-visible:ring-ink/30')}>
        {body}
      </Link>
    </div>
  );
}
