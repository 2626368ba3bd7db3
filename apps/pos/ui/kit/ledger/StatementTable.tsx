// The table of a statement dialog (customers, suppliers): date and time, what the entry was,
// its amount and the balance after it, newest first. The dialog says how an entry reads (a
// label, or a link to what caused it) and how money is written.
import type { ReactNode } from 'react';

import { formatDateTime } from '../format/datetime';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../ui/DataTable';
import type { StatementLine } from './statement_lines';

export interface StatementHeaders {
  date: string;
  entry: string;
  amount: string;
  balance: string;
}

export interface StatementTableProps<Kind extends string> {
  lines: readonly StatementLine<Kind>[];
  headers: StatementHeaders;
  entry(line: StatementLine<Kind>): ReactNode;
  money(paisa: number): string;
}

export function StatementTable<Kind extends string>({ lines, headers, entry, money }: StatementTableProps<Kind>) {
  return (
    <DataTable className="max-h-[50vh]">
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{headers.date}</DataTableHeaderCell>
          <DataTableHeaderCell>{headers.entry}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{headers.amount}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{headers.balance}</DataTableHeaderCell>
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {lines.map((line) => (
          <DataTableRow key={line.id}>
            <DataTableCell className="whitespace-nowrap">{formatDateTime(line.createdAt)}</DataTableCell>
            <DataTableCell>{entry(line)}</DataTableCell>
            <DataTableCell className="text-right">{money(line.amount)}</DataTableCell>
            <DataTableCell className="text-right">{money(line.balance)}</DataTableCell>
          </DataTableRow>
        ))}
      </DataTableBody>
    </DataTable>
  );
}
