// The on-screen report: a bar with the row count and the "Excel" and "Print / PDF" buttons, the
// table with its formatted cells, and a "Total" row for the columns that sum. Both exports take
// all rows (`exportRows`) or the shown ones, write their audit row first (kept when the user then
// cancels the save), and leave out the screen-only columns.
import { useState, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { printedCreditLine } from '../../kit/contact/credit_line';
import { useAppStore } from '../../kit/store/app_store';
import { storeNameOf } from '../../kit/store/store_name';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { exportWorkbook } from './export_workbook';
import { columnTotal, screenCellText } from './report_cells';
import { exportedColumns, isNumericFormat, type ReportColumn } from './report_column';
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
  const align = (column: ReportColumn<Row>) => (isNumericFormat(column.format) ? 'text-right' : undefined);
  const hasTotals = !loading && rows.length > 0 && columns.some((column) => column.total === true);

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
      <DataTable>
        <DataTableHead>
          <tr>
            {columns.map((column, i) => (
              <DataTableHeaderCell key={i} className={align(column)}>
                {column.header}
              </DataTableHeaderCell>
            ))}
          </tr>
        </DataTableHead>
        <DataTableBody>
          {loading || rows.length === 0 ? (
            <DataTableRow>
              <DataTableCell colSpan={columns.length} className="py-6 text-center text-muted">
                {loading ? t('common.loading') : (empty ?? t('reports.table.noData'))}
              </DataTableCell>
            </DataTableRow>
          ) : (
            rows.map((row) => (
              <DataTableRow
                key={rowKey(row)}
                className={cn(onRowClick !== undefined && 'cursor-pointer')}
                onClick={onRowClick === undefined ? undefined : () => onRowClick(row)}
              >
                {columns.map((column, i) => (
                  <DataTableCell key={i} className={align(column)}>
                    {column.render !== undefined ? column.render(row) : screenCellText(column.format, column.value(row))}
                  </DataTableCell>
                ))}
              </DataTableRow>
            ))
          )}
        </DataTableBody>
        {hasTotals ? (
          <tfoot className="border-t border-line-strong bg-surface-2 font-medium">
            <tr>
              {columns.map((column, i) => (
                <DataTableCell key={i} className={align(column)}>
                  {i === 0 ? t('reports.table.total') : column.total === true ? screenCellText(column.format, columnTotal(column, rows)) : null}
                </DataTableCell>
              ))}
            </tr>
          </tfoot>
        ) : null}
      </DataTable>
      {below}
    </div>
  );
}
