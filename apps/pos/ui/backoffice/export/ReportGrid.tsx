// The report table's grid: headers aligned by format, "Loading…" or the empty text across all
// columns, one row per data row (clickable when asked), and the "Total" row over the shown rows.
import { useLookup } from '../../kit/translate/use_lookup';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { columnTotal, screenCellText } from './report_cells';
import { isNumericFormat, type ReportColumn } from './report_column';

export interface ReportGridProps<Row> {
  columns: readonly ReportColumn<Row>[];
  rows: readonly Row[];
  rowKey: (row: Row) => string;
  onRowClick?: (row: Row) => void;
  empty?: string;
  loading: boolean;
}

const align = <Row,>(column: ReportColumn<Row>) => (isNumericFormat(column.format) ? 'text-right' : undefined);

export function ReportGrid<Row>({ columns, rows, rowKey, onRowClick, empty, loading }: ReportGridProps<Row>) {
  const t = useLookup();
  const hasTotals = !loading && rows.length > 0 && columns.some((column) => column.total === true);
  return (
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
  );
}
