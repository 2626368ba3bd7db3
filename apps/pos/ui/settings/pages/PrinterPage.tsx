// Settings > This PC's printer. Printers belong to each PC, so on a shop with several PCs the
// page says which PC it is set on; a counter cannot choose to only make bills (the main PC does).
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { readThisDevice } from '../../devices';
import { useLookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { Card, CardContent } from '../../kit/ui/Card';
import { PageHeading } from '../../kit/forms/PageHeading';
import { PrinterForm } from '../printer/PrinterForm';

export function PrinterPage() {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const lanMode = useAppStore((s) => s.lanMode);
  const billOnly = useAppStore((s) => s.store?.billOnly ?? false);
  const onCounter = lanMode === 'counter';
  const [deviceName, setDeviceName] = useState<string | null>(null);

  useEffect(() => {
    if (ctx === null || lanMode === 'single') return;
    let gone = false;
    readThisDevice(ctx).then(
      (row) => !gone && setDeviceName(row?.name ?? null),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [ctx, lanMode]);

  return (
    <div className="flex max-w-[640px] flex-col gap-5">
      <PageHeading title={t('printer.title')} subtitle={t('printer.subtitle')} />
      {deviceName !== null ? <p className="text-muted">{t('printer.perPc', { deviceName })}</p> : null}
      <Card>
        <CardContent className="pt-5">
          <PrinterForm
            submitLabel={t('common.save')}
            billOnlyOption={!onCounter}
            onSaved={() => void toast.success(t('common.saved'))}
          />
        </CardContent>
      </Card>
      {onCounter ? <p className="text-muted">{t(billOnly ? 'printer.billOnlySetOnMain' : 'printer.billOnlyMainOnly')}</p> : null}
    </div>
  );
}
