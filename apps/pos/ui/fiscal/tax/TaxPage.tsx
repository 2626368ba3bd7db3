// Settings > Tax: switching FBR reporting on and off and the connection's state; while the shop
// reports, also the receipt settings, the queue's status and the products without a PCT code.
// The page decides when it opens whether the shop reports, and again after the switch is used,
// so the owner sees the cards come and go without leaving the tab.
import { useCallback, useEffect, useState } from 'react';

import { PageHeading } from '../../kit/forms/PageHeading';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { readFiscalSettings } from '../fiscal_reads';
import { ConnectionCard } from './ConnectionCard';
import { EnableCard } from './EnableCard';
import { MissingPctCard } from './MissingPctCard';
import { SettingsCard } from './SettingsCard';
import { StatusCard } from './StatusCard';
import type { TaxPageParts } from './tax_page_parts';

export function TaxPage({ parts }: { parts: TaxPageParts }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [reporting, setReporting] = useState(false);

  const readReporting = useCallback(() => {
    if (ctx === null) return;
    readFiscalSettings(ctx).then(
      (settings) => setReporting(settings.authority === 'fbr'),
      () => setReporting(false),
    );
  }, [ctx]);
  useEffect(readReporting, [readReporting]);

  return (
    <div className="flex max-w-3xl flex-col gap-5">
      <PageHeading title={t('fiscal.title')} subtitle={t('fiscal.subtitle')} />
      <EnableCard parts={parts} onSwitched={readReporting} />
      <ConnectionCard />
      {reporting ? (
        <>
          <SettingsCard />
          <StatusCard />
          <MissingPctCard />
        </>
      ) : null}
    </div>
  );
}
