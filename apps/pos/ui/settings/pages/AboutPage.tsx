// Settings > About: the shop's licence, this PC's machine ID and the running version, then
// updates, diagnostics for the maker and the maker's credit.
import { useEffect, useState, type ReactNode } from 'react';

import { errorMessage, nativeCommands } from '../../data';
import { CreditLine } from '../../kit/contact/CreditLine';
import { useLookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { UpdatesCard } from '../updates/UpdatesCard';
import { DiagnosticsBox } from './DiagnosticsBox';
import { FormError } from '../../kit/forms/PageStates';
import { PageHeading } from '../../kit/forms/PageHeading';

const UNKNOWN = '-';

export function AboutPage() {
  const t = useLookup();
  const appInfo = useAppStore((s) => s.appInfo);
  const identity = useAppStore((s) => s.store);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    // The boot normally knows the app information already; a page opened without it asks.
    if (appInfo !== null) return;
    let live = true;
    nativeCommands.appInfo().then(
      (info) => {
        if (live) useAppStore.getState().setAppInfo(info);
      },
      (e: unknown) => {
        if (live) setFailure(errorMessage(e, t));
      },
    );
    return () => {
      live = false;
    };
  }, [appInfo, t]);

  return (
    <div className="flex max-w-2xl flex-col gap-5">
      <PageHeading title={t('settings.about.title')} />
      <dl className="flex flex-col divide-y divide-line rounded-xl border border-line bg-surface">
        <AboutRow label={t('settings.about.licenceNo')} testId="about-licence">
          {identity?.drugLicenseNo || UNKNOWN}
        </AboutRow>
        <AboutRow label={t('settings.about.machineId')} testId="about-machine-id" mono>
          {appInfo?.machineId ?? UNKNOWN}
        </AboutRow>
        <AboutRow label={t('settings.about.version')} testId="about-version">
          {appInfo?.version ?? UNKNOWN}
        </AboutRow>
      </dl>
      <FormError text={failure} />
      <UpdatesCard />
      <DiagnosticsBox storeName={identity?.storeName ?? ''} />
      <CreditLine className="text-center" />
    </div>
  );
}

function AboutRow({ label, testId, mono = false, children }: { label: string; testId: string; mono?: boolean; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 px-4 py-3">
      <dt className="text-muted">{label}</dt>
      <dd data-testid={testId} className={mono ? 'font-mono text-xs' : undefined}>
        {children}
      </dd>
    </div>
  );
}
