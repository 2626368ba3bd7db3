// The product's batches: expiry (red and "Expired" once past, amber within the alert days), on
// hand, MRP per pack unit, cost per base unit, status, and Block or Unblock.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatPaisa, formatQuantity } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { BatchWithStock } from '../batch_reads';
import { setBatchStatus } from '../batch_status';
import { formatExpiry } from '../expiry';
import type { ProductUnit } from '../products/unit_reads';
import { baseUnitCostPaisa, expiryTone, shownBatches } from './stock_rows';
import { useApproved } from './use_approved';

const DEFAULT_ALERT_DAYS = 90;

export interface BatchesTableProps {
  batches: BatchWithStock[];
  units: ProductUnit[];
  disabled: boolean;
  onChanged(): void;
}

export function BatchesTable({ batches, units, disabled, onChanged }: BatchesTableProps) {
  const t = useLookup();
  const k = (key: string, args?: Record<string, unknown>) => t(`inventory.product.stock.${key}`, args);
  const runApproved = useApproved();
  const alertDays = useAppStore((s) => s.store?.expiryAlertDays ?? DEFAULT_ALERT_DAYS);
  const [showEmpty, setShowEmpty] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const base = units.find((unit) => unit.isBase);
  const now = requireDomainContext().clock.now();
  const rows = shownBatches(batches, showEmpty);

  const toggle = async (batch: BatchWithStock) => {
    const status = batch.status === 'active' ? 'blocked' : 'active';
    setBusy(batch.id);
    try {
      const done = await runApproved('inventory.batch_status_changed', { batchNo: batch.batchNo, status }, (owner) =>
        setBatchStatus(requireDomainContext(), owner, batch.id, status),
      );
      if (done !== null) onChanged();
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">{k('batches')}</h3>
        <CheckboxField label={k('showEmpty')} checked={showEmpty} onCheckedChange={setShowEmpty} />
      </div>
      {rows.length === 0 ? (
        <p className="text-muted">{k('noStock')}</p>
      ) : (
        <DataTable>
          <DataTableHead>
            <DataTableRow>
              <DataTableHeaderCell>{k('batch')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('expiry')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('onHand')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('mrp')}</DataTableHeaderCell>
              <DataTableHeaderCell>{k('costPer', { unit: base?.name ?? '' })}</DataTableHeaderCell>
              <DataTableHeaderCell />
            </DataTableRow>
          </DataTableHead>
          <DataTableBody>
            {rows.map((batch) => {
              const tone = expiryTone(batch.expiry, now, alertDays);
              const cost = baseUnitCostPaisa(batch.unitCostBase);
              const packUnit = units.find((unit) => unit.id === batch.packUnitId);
              return (
                <DataTableRow key={batch.id}>
                  <DataTableCell>{batch.batchNo}</DataTableCell>
                  <DataTableCell className={cn(tone === 'expired' && 'text-danger', tone === 'soon' && 'text-warn-ink')}>
                    {formatExpiry(batch.expiry)} {tone === 'expired' ? <Badge variant="danger">{k('expired')}</Badge> : null}
                  </DataTableCell>
                  <DataTableCell>{formatQuantity(batch.qtyOnHand, base?.name ?? '', units)}</DataTableCell>
                  <DataTableCell>
                    {formatPaisa(batch.mrpPerPack)}
                    {packUnit !== undefined ? ` / ${packUnit.name}` : ''}
                  </DataTableCell>
                  <DataTableCell>{cost === 0 ? '-' : formatPaisa(cost)}</DataTableCell>
                  <DataTableCell className="text-right whitespace-nowrap">
                    {batch.status === 'blocked' ? <Badge variant="warn">{k('blocked')}</Badge> : null}
                    {batch.status === 'recalled' ? <Badge variant="danger">{k('recalled')}</Badge> : null}{' '}
                    <Button variant="secondary" size="sm" loading={busy === batch.id} disabled={disabled || busy !== null} onClick={() => void toggle(batch)}>
                      {batch.status === 'active' ? k('block') : k('unblock')}
                    </Button>
                  </DataTableCell>
                </DataTableRow>
              );
            })}
          </DataTableBody>
        </DataTable>
      )}
      <p className="text-xs text-muted">{k('sellableNote')}</p>
    </section>
  );
}
