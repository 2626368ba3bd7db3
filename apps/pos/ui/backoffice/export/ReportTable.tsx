// The on-screen report: a bar with the row count and the "Excel" and "Print / PDF" buttons over
// the report grid, and what the two buttons do. Both exports take all rows (`exportRows`) or the
// shown ones, write their audit row first (kept when the user then cancels the save), and leave
// out the screen-only columns.
import { useState, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { printedCreditLine } from '../../kit/contact/credit_line';
import { useAppStore } from '../../kit/store/app_store';
import { storeNameOf } from '../../kit/store/store_name';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { exportWorkbook } from './export_workbook';
import { exportedColumns, type ReportColumn } from './report_column';
import { ReportGrid } from './ReportGrid';
import { printReport } from './report_html';
import { auditExport, rowsForExport, type ExportKind } from './run_export';

export interface ReportTableProps<Row> {
  title: string;
  subtitle: string;
  columns: readonly ReportColumn<Row>[];
  rows: readonly Row[];
  rowKey: (row: Row) => string;
  onRowClick?: (row: Row) => void;
  /** The text of an empty table; "No data for this period." when not given. */
  empty?: string;
  /** The exports' footnote. */
  footer?: string;
  /** Shown under the table (a pager) in place of the row count. */
  below?: ReactNode;
  /** All rows of the report, when the table shows only some. */
  exportRows?: () => Promise<Row[]>;
  loading?: boolean;
}

/** The non-empty texts joined, or undefined when there are none. */
function joined(parts: readonly string[], separator: string): string | undefined {
  const set = parts.filter((part) => part !== '');
  return set.length > 0 ? set.join(separator) : undefined;
}

export function ReportTable<Row>(props: ReportTableProps<Row>) {
  const { title, subtitle, columns, rows, rowKey, onRowClick, empty, footer, below, exportRows, loading = false } = props;
  const t = useLookup();
  const storeName = useAppStore((s) => storeNameOf(s.store));
  const credit = useAppStore((s) => printedCreditLine(s.appInfo));
  const [running, setRunning] = useState<ExportKind | null>(null);

  const run = async (kind: ExportKind) => {
    setRunning(kind);
    try {
      const all = await rowsForExport(rows, exportRows);
      await auditExport(title, kind, all.length);
      const exported = exportedColumns(columns);
      if (kind === 'excel') {
        await exportWorkbook(joined([title, subtitle], ' ') ?? title, title, exported, all, footer);
      } else {
        printReport(joined([storeName, title], ': ') ?? title, subtitle, exported, all, joined([footer ?? '', credit], ' · '));
      }
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setRunning(null);
    }
  };

  const cannotExport = loading || running !== null || (rows.length === 0 && exportRows === undefined);

  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <span className="flex-1 text-xs text-muted" data-testid="report-row-count">
          {below === undefined ? t('reports.table.rows', { count: rows.length }) : null}
        </span>
        <Button variant="secondary" size="sm" loading={running === 'excel'} disabled={cannotExport} onClick={() => void run('excel')}>
          {t('reports.table.excel')}
        </Button>
        <Button variant="secondary" size="sm" loading={running === 'pdf'} disabled={cannotExport} onClick={() => void run('pdf')}>
          {t('reports.table.print')}
        </Button>
      </div>
      <ReportGrid columns={columns} rows={rows} rowKey={rowKey} onRowClick={onRowClick} empty={empty} loading={loading} />
      {below}
    </div>
  );
}
