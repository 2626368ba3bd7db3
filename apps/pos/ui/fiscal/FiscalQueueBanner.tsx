// The shell's fiscal banner: for the owner of a shop that reports to the tax authority, one line
// when the shop is in test mode, the queue has waited a day, or rows are rejected or need a
// check, with the way to the Tax settings. A cashier's shell, and a shop that does not report,
// poll nothing for it.
import { Link } from '@tanstack/react-router';
import { TriangleAlert } from 'lucide-react';

import { useAppStore } from '../kit/store/app_store';
import { useLookup } from '../kit/translate/use_lookup';
import { fiscalBannerLine } from './fiscal_banner';
import { useFiscalCounts, useFiscalSandbox, useFiscalSettings } from './fiscal_hooks';

export const TAX_SETTINGS_PATH = '/app/settings/tax';

export function FiscalQueueBanner() {
  const isOwner = useAppStore((s) => s.session?.role === 'owner');
  return isOwner ? <OwnerFiscalBanner /> : null;
}

function OwnerFiscalBanner() {
  const { settings } = useFiscalSettings();
  // A shop that does not report polls nothing for the banner.
  return settings?.authority === 'fbr' ? <ReportingBanner /> : null;
}

function ReportingBanner() {
  const t = useLookup();
  const { counts } = useFiscalCounts();
  const sandbox = useFiscalSandbox();
  const line = fiscalBannerLine({ role: 'owner', authority: 'fbr', counts, sandbox, now: Date.now() });
  if (line === null) return null;
  return (
    <div role="alert" className="flex items-center gap-3 border-b border-warn-ink/20 bg-warn-bg px-4 py-2 text-[13px] text-warn-ink">
      <TriangleAlert size={16} aria-hidden="true" className="shrink-0" />
      <p className="min-w-0 flex-1">{'count' in line ? t(line.key, { count: line.count }) : t(line.key)}</p>
      <Link to={TAX_SETTINGS_PATH} className="shrink-0 font-medium underline underline-offset-2">
        {t('fiscal.banner.open')}
      </Link>
    </div>
  );
}
