// Settings > Cloud: the cloud backup's status (asked every 5 s), the way to turn it on, move it
// to this PC or release changes the cloud refused, and "Back up now". On a counter everything
// shown is the main PC's, and only "Back up now" is offered: the main PC runs it.
import { RefreshCw, RotateCcw } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands } from '../data';
import { clockNow } from '../kit/clock/clock_now';
import { PageHeading } from '../kit/forms/PageHeading';
import { formatDateTime } from '../kit/format/datetime';
import { useAppStore } from '../kit/store/app_store';
import { useCloudStatus, type CloudStatus } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Badge } from '../kit/ui/Badge';
import { Button } from '../kit/ui/Button';
import { ConfirmDialog } from '../kit/ui/ConfirmDialog';
import { ManagedOnMainNote } from '../kit/ui/ManagedOnMainNote';
import { CloudIntro } from './CloudIntro';
import { cloudStatusLabel, cloudStatusTone, manualBackupLine } from './cloud_text';

const CLOUD_PAGE_POLL_MS = 5000;

export function CloudPage() {
  const t = useLookup();
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const { status, refresh } = useCloudStatus(CLOUD_PAGE_POLL_MS);
  const [relinking, setRelinking] = useState(false);
  const now = clockNow();

  // Retry and back-up: the toast says it started, the status is asked again at once; a failure
  // leaves the page to the next poll.
  const run = async (command: () => Promise<unknown>, doneKey: string) => {
    try {
      await command();
      toast.success(t(doneKey));
      refresh();
    } catch (e) {
      toast.error(errorMessage(e, t));
    }
  };

  const linked = status !== null && status.linked ? status : null;
  // The relink and the parked rows are this PC's own link; a counter leaves them to the main PC.
  const own = onCounter ? null : linked;
  return (
    <div className="flex max-w-3xl flex-col gap-5">
      <PageHeading title={t('cloud.title')} subtitle={t('cloud.subtitle')} />
      {onCounter ? <ManagedOnMainNote detail={t('counters.managed.cloud')} /> : null}

      <section className="rounded-xl border border-line bg-surface p-4">
        <CloudCard status={status} onCounter={onCounter} now={now} onLinked={refresh} />
      </section>

      {own?.lastError === 'DEVICE_INACTIVE' ? (
        <AlertLine text={t('cloud.deviceInactive')}>
          <Button variant="secondary" size="sm" onClick={() => setRelinking(true)}>
            {t('cloud.relink')}
          </Button>
        </AlertLine>
      ) : null}

      {own !== null && own.parked > 0 ? (
        <AlertLine text={t('cloud.parked', { count: own.parked })}>
          <Button variant="secondary" size="sm" onClick={() => void run(nativeCommands.cloudRetryParked, 'cloud.retrying')}>
            <RotateCcw size={14} aria-hidden="true" />
            {t('cloud.retry')}
          </Button>
        </AlertLine>
      ) : null}

      {linked !== null ? <BackUpNow status={linked} now={now} onPress={() => void run(nativeCommands.cloudBackupNow, 'cloud.syncing')} /> : null}

      <p className="text-[12px] text-muted">{t('cloud.auditLocal')}</p>

      {relinking ? (
        <ConfirmDialog
          title={t('cloud.relinkTitle')}
          description={t('cloud.relinkDescription')}
          confirmLabel={t('cloud.relink')}
          onOpenChange={setRelinking}
          onConfirm={async () => {
            await nativeCommands.cloudLink();
            toast.success(t('cloud.linked'));
            refresh();
          }}
        />
      ) : null}
    </div>
  );
}

function CloudCard({ status, onCounter, now, onLinked }: { status: CloudStatus | null; onCounter: boolean; now: number; onLinked(): void }) {
  const t = useLookup();
  if (status === null) return <p className="text-muted">{t('common.loading')}</p>;
  if (!status.linked) {
    return onCounter ? <p className="text-muted">{t('counters.managed.cloudOff')}</p> : <CloudIntro status={status} onLinked={onLinked} />;
  }
  return (
    <dl className="grid grid-cols-[max-content_1fr] items-center gap-x-6 gap-y-2">
      <dt className="text-muted">{t('cloud.status')}</dt>
      <dd>
        <Badge variant={cloudStatusTone(status.state)}>{cloudStatusLabel(status, now)}</Badge>
      </dd>
      <dt className="text-muted">{t('cloud.lastBackup')}</dt>
      <dd>{status.lastPushAt === null ? '-' : formatDateTime(status.lastPushAt)}</dd>
      <dt className="text-muted">{t('cloud.waiting')}</dt>
      <dd className="tabular-nums">{status.pending}</dd>
    </dl>
  );
}

function AlertLine({ text, children }: { text: string; children: ReactNode }) {
  return (
    <div role="alert" className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-danger/30 bg-danger/8 p-3">
      <p className="text-danger">{text}</p>
      {children}
    </div>
  );
}

function BackUpNow({ status, now, onPress }: { status: CloudStatus; now: number; onPress(): void }) {
  const t = useLookup();
  const line = manualBackupLine(status, now);
  return (
    <div className="flex flex-col items-start gap-2">
      <Button disabled={!line.enabled} onClick={onPress}>
        <RefreshCw size={14} aria-hidden="true" />
        {t('cloud.syncNow')}
      </Button>
      <p className="text-[13px] text-muted">{line.text}</p>
    </div>
  );
}
