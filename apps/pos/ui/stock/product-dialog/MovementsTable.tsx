// The product's recent stock movements: when, what (with the reason below), batch, the signed
// quantity in the product's units, and who.
import { formatDateTime, formatQuantity } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { MovementHistoryRow } from '../movement_history';
import type { ProductUnit } from '../products/unit_reads';
import { movementText } from './movement_text';

export function MovementsTable({ movements, units }: { movements: MovementHistoryRow[]; units: ProductUnit[] }) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.stock.${key}`);
  const baseName = units.find((unit) => unit.isBase)?.name ?? '';
  return (
    <section className="flex flex-col gap-2">
      <h3 className="font-semibold">{k('movements')}</h3>
      {movements.length === 0 ? (
        <p className="text-muted">{k('noMovements')}</p>
      ) : (
        <DataTable className="max-h-72">
          <DataTableHead>
            <DataTableRow>
              <DataTableHeaderCell>{k('when')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('movement')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('batch')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('qty')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('by')}</DataTableHeaderCell>
            </DataTableRow>
          </DataTableHead>
          <DataTableBody>
            {movements.map((row) => (
              <DataTableRow key={row.id}>
                <DataTableCell className="whitespace-nowrap">{formatDateTime(row.createdAt)}</DataTableCell>
                <DataTableCell>
                  <div>{movementText(row, t)}</div>
                  {row.reason ? <div className="text-xs text-muted">{row.reason}</div> : null}
                </DataTableCell>
                <DataTableCell>{row.batchNo}</DataTableCell>
                <DataTableCell className={cn(row.qtyBase > 0 ? 'text-ok' : 'text-danger')}>
                  {row.qtyBase > 0 ? '+' : ''}
                  {formatQuantity(row.qtyBase, baseName, units)}
                </DataTableCell>
                <DataTableCell>{row.userName ?? '-'}</DataTableCell>
              </DataTableRow>
            ))}
          </DataTableBody>
        </DataTable>
      )}
    </section>
  );
}
