// A report value as text, on screen and on paper. Text values stay as they are; numbers read by
// their column's format. The screen uses the app's money and date formats; the printout writes
// plain "Rs" amounts with comma separators, as accountants read them.
import { formatDate, formatDateTime, formatPaisa, formatRupees, formatTime } from '../../kit/format';
import type { ReportColumn, ReportFormat } from './report_column';

type CellValue = number | string | null;

const grouped = new Intl.NumberFormat('en-US');
const twoDecimals = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** The text of a screen cell: "-" for nothing. */
export function screenCellText(format: ReportFormat | undefined, value: CellValue): string {
  if (value === null || value === '') return '-';
  if (typeof value === 'string') return value;
  switch (format) {
    case 'rs':
      return formatRupees(value);
    case 'paisa':
      return formatPaisa(value);
    case 'pct':
      return `${value.toFixed(1)}%`;
    case 'date':
      return formatDate(value);
    case 'datetime':
      return formatDateTime(value);
    default:
      return grouped.format(value);
  }
}

/** The text of a printed cell: empty for nothing. */
export function printCellText(format: ReportFormat | undefined, value: CellValue): string {
  if (value === null) return '';
  if (typeof value === 'string') return value;
  switch (format) {
    case 'rs':
      // Whole rupees, halves up.
      return `Rs ${grouped.format(Math.round(value / 100))}`;
    case 'paisa':
      return `Rs ${twoDecimals.format(value / 100)}`;
    case 'pct':
      return `${value.toFixed(2)}%`;
    case 'date':
      return formatDate(value);
    case 'datetime':
      return `${formatDate(value)}, ${formatTime(value)}`;
    default:
      return grouped.format(value);
  }
}

/** The column's sum over `rows`; a value that is not a number counts as 0. */
export function columnTotal<Row>(column: ReportColumn<Row>, rows: readonly Row[]): number {
  return rows.reduce((sum, row) => {
    const value = column.value(row);
    return sum + (typeof value === 'number' ? value : 0);
  }, 0);
}
