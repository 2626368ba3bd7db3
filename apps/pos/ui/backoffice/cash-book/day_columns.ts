// The columns of "Cash book by day", on screen and in its workbook: amounts in whole rupees, a
// zero shown on screen as "-". The "Opening" column includes the opening balances entered that
// day, so a day on which an account joins the book adds up from left to right.
import { formatRupees } from '../../kit/format/money';
import type { ReportColumn } from '../export/report_column';
import { parseLocalDate } from '../periods/period';
import type { CashBookDay } from './cash_book_reads';
import type { CashBookKind } from './cash_book_kinds';

const amountColumn = (header: string, value: (day: CashBookDay) => number): ReportColumn<CashBookDay> => ({
  header,
  value,
  format: 'rs',
  render: (day) => (value(day) === 0 ? '-' : formatRupees(value(day))),
});

/** The day table's eleven columns, on screen and in the workbook. */
export function dayColumns(t: (key: string) => string): ReportColumn<CashBookDay>[] {
  const head = (key: string) => t(`cashBook.days.columns.${key}`);
  const kind = (k: CashBookKind) => amountColumn(head(k), (d) => d.moves[k]);
  return [
    { header: head('day'), value: (d) => parseLocalDate(d.day), format: 'date' },
    amountColumn(head('opening'), (d) => d.opening + d.moves.opening),
    kind('sales'),
    kind('collections'),
    kind('refunds'),
    kind('expenses'),
    kind('supplierPayments'),
    kind('move'),
    amountColumn(head('owner'), (d) => d.moves.owner_in + d.moves.owner_out),
    kind('count'),
    amountColumn(head('closing'), (d) => d.closing),
  ];
}
