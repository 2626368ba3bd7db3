// The reports screen ("/app/reports"): the list of reports the user and the store have, the
// chosen report with its period, and the remembered open or folded list. It opens on the
// dashboard for today.
import { useMemo, useState } from 'react';

import { hasPermission } from '../data';
import { periodLabel, periodRange, type PeriodChoice } from '../backoffice';
import { clockNow } from '../kit/clock/clock_now';
import { useAppStore } from '../kit/store/app_store';
import { useLookup } from '../kit/translate/use_lookup';
import { ReportBody } from './ReportBody';
import { ReportHeader } from './ReportHeader';
import { SNAPSHOT_REPORTS, type ReportId } from './report_ids';
import { reportList } from './report_list';
import { ReportNav } from './ReportNav';
import { customDatesInvalid, readNavOpen, startingCustomDates, writeNavOpen } from './screen_state';
import { useReorderCount, useTransfersInUse } from './use_report_gates';

export function ReportsScreen() {
  const t = useLookup();
  const session = useAppStore((s) => s.session);
  const fiscalAuthority = useAppStore((s) => s.store?.fiscalAuthority);
  const inUse = useTransfersInUse();
  const [selected, setSelected] = useState<ReportId>('dashboard');
  const [companyId, setCompanyId] = useState<string | null>(null);
  const [choice, setChoice] = useState<PeriodChoice>(() => ({ kind: 'today', custom: startingCustomDates(clockNow()) }));
  const [navOpen, setNavOpen] = useState(readNavOpen);
  const reorderCount = useReorderCount(selected);

  const reports = reportList({
    can: (permission) => session !== null && hasPermission(session, permission),
    transfersInUse: inUse,
    fiscalAuthority,
  });
  const invalid = choice.kind === 'custom' && customDatesInvalid(choice.custom);
  // The stock snapshots take no period, so unreadable custom dates do not hold them back.
  const blocked = invalid && !SNAPSHOT_REPORTS.has(selected);
  const period = useMemo(() => periodRange(choice.kind, undefined, choice.custom), [choice]);

  const select = (id: ReportId) => {
    if (id !== 'products') setCompanyId(null);
    setSelected(id);
  };
  const openCompany = (manufacturerId: string) => {
    setCompanyId(manufacturerId);
    setSelected('products');
  };
  const toggleNav = () => {
    writeNavOpen(!navOpen);
    setNavOpen(!navOpen);
  };

  return (
    <div className="flex h-full min-h-0">
      <ReportNav reports={reports} selected={selected} onSelect={select} reorderCount={reorderCount} open={navOpen} onToggle={toggleNav} />
      <main className="flex min-w-0 flex-1 flex-col gap-5 overflow-y-auto p-6">
        <ReportHeader id={selected} periodText={invalid ? null : periodLabel(period)} choice={choice} onChoice={setChoice} />
        {blocked ? (
          <p role="alert" className="rounded-md border border-warn-ink/30 bg-warn-bg px-3 py-2 text-warn-ink">
            {t('reports.screen.datesAlert')}
          </p>
        ) : (
          <ReportBody key={selected} id={selected} period={period} companyId={companyId} onOpen={select} onOpenCompany={openCompany} />
        )}
      </main>
    </div>
  );
}
