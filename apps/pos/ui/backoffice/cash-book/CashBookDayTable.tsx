// "Cash book by day": one row per day with money movement, newest first, and its Excel export.
import { useLookup } from '../../kit/translate/use_lookup';
import { ExportButton } from '../export/ExportButton';
import { ReportGrid } from '../export/ReportGrid';
import type { CashBookDay } from './cash_book_reads';
import { dayColumns } from './day_columns';

export function CashBookDayTable({ days, loading }: { days: readonly CashBookDay[]; loading: boolean }) {
  const t = useLookup();
  const columns = dayColumns(t);
  return (
    <section className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-3">
        <h3 className="font-semibold">{t('cashBook.days.title')}</h3>
        <ExportButton fileName={t('cashBook.title')} title={t('cashBook.title')} columns={columns} rows={days} />
      </div>
      <ReportGrid columns={columns} rows={days} rowKey={(d) => d.day} empty={t('cashBook.days.empty')} loading={loading} />
    </section>
  );
}
