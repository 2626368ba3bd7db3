// The rows of the customers page: name (with the inactive mark and the notes), phone, credit
// limit and balance (red with "Over limit" past a set limit), and each row's actions.
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { Customer } from './customer_reads';

export type CustomerAction = 'receive' | 'statement' | 'edit' | 'switch';

export interface CustomerTableProps {
  rows: readonly Customer[];
  /** Customers whose switch is on its way. */
  switching: ReadonlySet<string>;
  onAction(action: CustomerAction, customer: Customer): void;
}

export function isOverLimit(customer: Customer): boolean {
  return customer.creditLimit > 0 && customer.balance > customer.creditLimit;
}

export function CustomerTable({ rows, switching, onAction }: CustomerTableProps) {
  const t = useLookup();
  const action = (what: CustomerAction, customer: Customer, label: string) => (
    <Button variant="ghost" size="sm" loading={what === 'switch' && switching.has(customer.id)} onClick={() => onAction(what, customer)}>
      {label}
    </Button>
  );
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{t('customers.columns.name')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('customers.columns.phone')}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{t('customers.columns.creditLimit')}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{t('customers.columns.balance')}</DataTableHeaderCell>
          <DataTableHeaderCell />
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {rows.map((c) => (
          <DataTableRow key={c.id} className={cn(!c.isActive && 'opacity-55')}>
            <DataTableCell>
              <div className="flex items-center gap-2 font-medium">
                {c.name}
                {!c.isActive ? <Badge>{t('customers.inactive')}</Badge> : null}
              </div>
              {c.notes !== '' ? <div className="text-xs text-muted">{c.notes}</div> : null}
            </DataTableCell>
            <DataTableCell>{c.phone || '-'}</DataTableCell>
            <DataTableCell className="text-right">{c.creditLimit > 0 ? formatRupees(c.creditLimit) : '-'}</DataTableCell>
            <DataTableCell className={cn('text-right', c.balance > 0 && 'font-semibold', isOverLimit(c) && 'text-danger')}>
              {formatRupees(c.balance)}
              {isOverLimit(c) ? <div className="text-xs font-normal">{t('customers.overLimit')}</div> : null}
            </DataTableCell>
            <DataTableCell className="text-right whitespace-nowrap">
              {action('receive', c, t('customers.actions.receive'))}
              {action('statement', c, t('customers.actions.statement'))}
              {action('edit', c, t('common.edit'))}
              {action('switch', c, c.isActive ? t('customers.actions.deactivate') : t('customers.actions.activate'))}
            </DataTableCell>
          </DataTableRow>
        ))}
      </DataTableBody>
    </DataTable>
  );
}
