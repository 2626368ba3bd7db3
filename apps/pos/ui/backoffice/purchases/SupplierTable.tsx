// The suppliers of one page with their balances and each row's actions: money received back
// when the supplier owes the store, else pay; a return of stock; the statement; edit.
import { formatPaisa } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { SupplierWithBalance } from '../suppliers/supplier_reads';

export type SupplierAction = 'pay' | 'receive' | 'return' | 'statement' | 'edit';

export interface SupplierTableProps {
  rows: readonly SupplierWithBalance[];
  onAction(action: SupplierAction, supplier: SupplierWithBalance): void;
}

export function SupplierTable({ rows, onAction }: SupplierTableProps) {
  const t = useLookup();
  const action = (what: SupplierAction, supplier: SupplierWithBalance, label: string) => (
    <Button variant="ghost" size="sm" onClick={() => onAction(what, supplier)}>
      {label}
    </Button>
  );
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{t('purchases.suppliersTab.name')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('purchases.suppliersTab.phone')}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{t('purchases.suppliersTab.balance')}</DataTableHeaderCell>
          <DataTableHeaderCell />
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {rows.map((s) => (
          <DataTableRow key={s.id}>
            <DataTableCell className="max-w-64">
              <div className="truncate font-medium" title={s.name}>
                {s.name}
              </div>
            </DataTableCell>
            <DataTableCell>{s.phone || '-'}</DataTableCell>
            <DataTableCell className={cn('text-right tabular-nums', s.balance > 0 && 'font-semibold')}>{formatPaisa(s.balance)}</DataTableCell>
            <DataTableCell className="text-right whitespace-nowrap">
              {s.balance < 0
                ? action('receive', s, t('purchases.suppliersTab.receive'))
                : action('pay', s, t('purchases.suppliersTab.pay'))}
              {action('return', s, t('purchases.suppliersTab.return'))}
              {action('statement', s, t('purchases.suppliersTab.statement'))}
              {action('edit', s, t('common.edit'))}
            </DataTableCell>
          </DataTableRow>
        ))}
      </DataTableBody>
    </DataTable>
  );
}
