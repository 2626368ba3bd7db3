// The reports screen's header: the report's title, its period label (or "As of now" for the
// stock snapshots), the period choice of period reports and the "All branches" link.
import { PERIOD_KINDS, PeriodPicker, type PeriodChoice } from '../backoffice';
import { PageHeading } from '../kit/forms/PageHeading';
import { useLookup } from '../kit/translate/use_lookup';
import { AllBranchesLink } from './AllBranchesLink';
import { reportTitleKey, SNAPSHOT_REPORTS, type ReportId } from './report_ids';

export interface ReportHeaderProps {
  id: ReportId;
  /** The period's label; null while the custom dates cannot be read. */
  periodText: string | null;
  choice: PeriodChoice;
  onChoice(choice: PeriodChoice): void;
}

export function ReportHeader({ id, periodText, choice, onChoice }: ReportHeaderProps) {
  const t = useLookup();
  const snapshot = SNAPSHOT_REPORTS.has(id);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading title={t(reportTitleKey(id))} subtitle={snapshot ? t('reports.screen.asOfNow') : periodText} />
        <AllBranchesLink />
      </div>
      {snapshot ? null : <PeriodPicker kinds={PERIOD_KINDS} value={choice} onChange={onChoice} />}
    </div>
  );
}
