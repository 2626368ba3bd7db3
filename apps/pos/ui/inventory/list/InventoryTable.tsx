// The rows of the inventory page: the product (which opens its dialog) with its company and
// badges, the rack, stock on hand in the product's units with what of it can be sold, the
// nearest expiry coloured by how close it is, the reorder level, and the row's actions.
import { formatQuantity, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { DAY_MS, formatExpiry, isExpired, type InventoryRow } from '../../stock';

export type InventoryAction = 'open' | 'switch' | 'delete';

export interface InventoryTableProps {
  rows: readonly InventoryRow[];
  now: number;
  expiryAlertDays: number;
  /** Products whose change is on its way. */
  busy: ReadonlySet<string>;
  onAction(action: InventoryAction, row: InventoryRow): void;
}

function inUnits(row: InventoryRow, qty: number): string {
  return formatQuantity(qty, row.baseUnitName, row.packUnits);
}

function RowBadges({ row }: { row: InventoryRow }) {
  const t = useLookup();
  const stock =
    row.baseUnitName === '' ? (
      <Badge variant="warn" title={t('inventory.list.badges.noUnitsTip')}>
        {t('inventory.list.badges.noUnits')}
      </Badge>
    ) : row.sellableQty === 0 ? (
      <Badge variant="danger" title={t('inventory.list.badges.outTip')}>
        {t('inventory.list.badges.out')}
      </Badge>
    ) : row.belowReorder ? (
      <Badge variant="warn" title={t('inventory.list.badges.lowTip')}>
        {t('inventory.list.badges.low')}
      </Badge>
    ) : null;
  return (
    <>
      {!row.isActive ? <Badge>{t('inventory.list.badges.inactive')}</Badge> : null}
      {stock}
    </>
  );
}

export function InventoryTable({ rows, now, expiryAlertDays, busy, onAction }: InventoryTableProps) {
  const t = useLookup();
  const none = t('inventory.list.none');
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{t('inventory.list.columns.name')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('inventory.list.columns.rack')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('inventory.list.columns.onHand')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('inventory.list.columns.nearestExpiry')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('inventory.list.columns.reorderLevel')}</DataTableHeaderCell>
          <DataTableHeaderCell>
            <span className="sr-only">{t('inventory.list.columns.actions')}</span>
          </DataTableHeaderCell>
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {rows.map((row) => {
          const expiry = row.nearestExpiry;
          const expiryClass =
            expiry === null ? '' : isExpired(expiry, now) ? 'text-danger' : expiry <= now + expiryAlertDays * DAY_MS ? 'text-warn-ink' : '';
          return (
            <DataTableRow key={row.productId} className={cn(!row.isActive && 'opacity-55')}>
              <DataTableCell>
                <div className="flex flex-wrap items-center gap-2">
                  <button type="button" className="text-left font-medium hover:underline" onClick={() => onAction('open', row)}>
                    {productLabel(row.name, row.strength)}
                  </button>
                  <RowBadges row={row} />
                </div>
                {row.manufacturerName !== '' ? <div className="text-xs text-muted">{row.manufacturerName}</div> : null}
              </DataTableCell>
              <DataTableCell>{row.rackLocation || none}</DataTableCell>
              <DataTableCell>
                {inUnits(row, row.qtyOnHand)}
                {row.sellableQty !== row.qtyOnHand ? (
                  <div className={cn('text-xs', row.sellableQty === 0 ? 'text-danger' : 'text-muted')}>
                    {t('inventory.list.sellable', { qty: inUnits(row, row.sellableQty) })}
                  </div>
                ) : null}
              </DataTableCell>
              <DataTableCell className={expiryClass}>{expiry === null ? none : formatExpiry(expiry)}</DataTableCell>
              <DataTableCell>{inUnits(row, row.reorderLevel)}</DataTableCell>
              <DataTableCell className="text-right whitespace-nowrap">
                <Button variant="ghost" size="sm" loading={busy.has(row.productId)} onClick={() => onAction('switch', row)}>
                  {row.isActive ? t('inventory.list.deactivate') : t('inventory.list.activate')}
                </Button>
                {!row.inUse ? (
                  <Button variant="ghost" size="sm" disabled={busy.has(row.productId)} onClick={() => onAction('delete', row)}>
                    {t('inventory.list.delete')}
                  </Button>
                ) : null}
              </DataTableCell>
            </DataTableRow>
          );
        })}
      </DataTableBody>
    </DataTable>
  );
}
