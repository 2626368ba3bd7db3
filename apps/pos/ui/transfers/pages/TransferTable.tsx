// The table frame both lists share: their header row, "Loading…" while the first read runs,
// and the empty text.
import type { ReactNode } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';

export function TransferTable({ headers, loading, empty, children }: { headers: string[]; loading: boolean; empty: string | null; children: ReactNode }) {
  const t = useLookup();
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          {headers.map((h, i) => (
            <DataTableHeaderCell key={i}>{h}</DataTableHeaderCell>
          ))}
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {loading || empty !== null ? (
          <DataTableRow>
            <DataTableCell colSpan={headers.length} className="text-muted">
              {loading ? t('transfers.loading') : empty}
            </DataTableCell>
          </DataTableRow>
        ) : (
          children
        )}
      </DataTableBody>
    </DataTable>
  );
}
