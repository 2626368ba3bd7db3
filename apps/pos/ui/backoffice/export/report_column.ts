// One column of a report: how the screen table, the workbook and the A4 printout read a row.
import type { ReactNode } from 'react';

/**
 * "rs": integer paisa shown as whole rupees; "paisa": integer paisa with two decimals; "pct": a
 * number that already is a percentage; "number": a plain number; "date" and "datetime": epoch ms.
 */
export type ReportFormat = 'text' | 'rs' | 'paisa' | 'pct' | 'number' | 'date' | 'datetime';

export interface ReportColumn<Row> {
  header: string;
  value: (row: Row) => number | string | null;
  /** "text" when not given. */
  format?: ReportFormat;
  /** The workbook column's width in characters. */
  width?: number;
  /** Summed over the shown rows in the table's "Total" row. */
  total?: boolean;
  /** Shown on screen, left out of workbooks and printouts. */
  screenOnly?: boolean;
  /** The screen cell's content in place of the formatted value. */
  render?: (row: Row) => ReactNode;
}

/** Formats whose values line up on the right, on screen and on paper. */
export function isNumericFormat(format: ReportFormat | undefined): boolean {
  return format === 'rs' || format === 'paisa' || format === 'pct' || format === 'number';
}

/** The columns a workbook or printout holds. */
export function exportedColumns<Row>(columns: readonly ReportColumn<Row>[]): ReportColumn<Row>[] {
  return columns.filter((column) => column.screenOnly !== true);
}
