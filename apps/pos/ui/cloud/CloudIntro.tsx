// The block that turns cloud backup on, shown where this PC is not linked yet: what it gives,
// and "Turn on cloud backup". A build without cloud settings only says it is not available.
import { CloudUpload } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands } from '../data';
import { readCloudStatus, type CloudStatus } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';

export interface CloudIntroProps {
  status: CloudStatus;
  /** Called with the status the link answered. */
  onLinked(status: CloudStatus | null): void;
}

export function CloudIntro({ status, onLinked }: CloudIntroProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!status.configured) return <p className="text-muted">{t('cloud.notConfigured')}</p>;

  const turnOn = async () => {
    setBusy(true);
    setError(null);
    try {
      const linked = await nativeCommands.cloudLink();
      toast.success(t('cloud.linked'));
      onLinked(readCloudStatus(linked));
    } catch (e) {
      setError(errorMessage(e, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <ul className="flex list-disc flex-col gap-1 pl-5 text-muted">
        <li>{t('cloud.benefit1')}</li>
        <li>{t('cloud.benefit2')}</li>
        <li>{t('cloud.benefit3')}</li>
      </ul>
      {error === null ? null : (
        <p role="alert" className="text-danger">
          {error}
        </p>
      )}
      <div>
        <Button loading={busy} onClick={() => void turnOn()}>
          <CloudUpload size={16} aria-hidden="true" />
          {t('cloud.turnOn')}
        </Button>
      </div>
    </div>
  );
}
