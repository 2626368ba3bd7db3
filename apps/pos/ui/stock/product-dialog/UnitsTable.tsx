// The product's units, largest first: name (with "Base"), what each contains, the Sell and Buy
// ticks, and edit and remove (not for the base; a unit in use cannot be removed).
import { Pencil, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { ProductDetail } from '../products/product_detail';
import { removeUnit, updateUnit } from '../products/units';
import type { ProductUnit } from '../products/unit_reads';
import { EditUnitDialog } from './EditUnitDialog';
import { containsText, largestFirst } from './unit_rules';
import { useApproved } from './use_approved';

export function UnitsTable({ detail, onChanged }: { detail: ProductDetail; onChanged(): void }) {
  const t = useLookup();
  const k = (key: string, args?: Record<string, unknown>) => t(`inventory.product.units.${key}`, args);
  const runApproved = useApproved();
  const [editing, setEditing] = useState<ProductUnit | null>(null);
  const [removing, setRemoving] = useState<ProductUnit | null>(null);
  const [busy, setBusy] = useState(false);
  const productId = detail.product.id;
  const inUse = new Set(detail.unitsInUse);

  const setFlag = async (unit: ProductUnit, flag: 'canSell' | 'canBuy', value: boolean) => {
    setBusy(true);
    try {
      const done = await runApproved('catalog.unit_updated', { productId, unit: unit.name }, (owner) =>
        updateUnit(requireDomainContext(), owner, unit.id, { name: unit.name, canSell: unit.canSell, canBuy: unit.canBuy, [flag]: value }),
      );
      if (done !== null) onChanged();
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  const barcodesOn = (unit: ProductUnit) => detail.barcodes.filter((b) => b.unitId === unit.id).length;
  return (
    <>
      <DataTable>
        <DataTableHead>
          <DataTableRow>
            <DataTableHeaderCell>{k('unitName')}</DataTableHeaderCell>
            <DataTableHeaderCell>{k('contains')}</DataTableHeaderCell>
            <DataTableHeaderCell>{k('sell')}</DataTableHeaderCell>
            <DataTableHeaderCell>{k('buy')}</DataTableHeaderCell>
            <DataTableHeaderCell />
          </DataTableRow>
        </DataTableHead>
        <DataTableBody>
          {largestFirst(detail.units).map((unit) => (
            <DataTableRow key={unit.id}>
              <DataTableCell>
                {unit.name} {unit.isBase ? <Badge>{k('base')}</Badge> : null}
              </DataTableCell>
              <DataTableCell>{containsText(unit, detail.units)}</DataTableCell>
              <DataTableCell>
                <input type="checkbox" aria-label={k('sellOf', { unit: unit.name })} checked={unit.canSell} disabled={busy} onChange={(e) => void setFlag(unit, 'canSell', e.target.checked)} />
              </DataTableCell>
              <DataTableCell>
                <input type="checkbox" aria-label={k('buyOf', { unit: unit.name })} checked={unit.canBuy} disabled={busy} onChange={(e) => void setFlag(unit, 'canBuy', e.target.checked)} />
              </DataTableCell>
              <DataTableCell className="text-right whitespace-nowrap">
                <Button variant="ghost" size="sm" aria-label={k('edit', { unit: unit.name })} disabled={busy} onClick={() => setEditing(unit)}>
                  <Pencil size={14} />
                </Button>
                {!unit.isBase ? (
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={k('remove', { unit: unit.name })}
                    title={inUse.has(unit.id) ? k('inUseHint') : undefined}
                    disabled={busy || inUse.has(unit.id)}
                    onClick={() => setRemoving(unit)}
                  >
                    <Trash2 size={14} />
                  </Button>
                ) : null}
              </DataTableCell>
            </DataTableRow>
          ))}
        </DataTableBody>
      </DataTable>
      {editing !== null ? (
        <EditUnitDialog
          productId={productId}
          unit={editing}
          units={detail.units}
          inUse={inUse.has(editing.id)}
          onOpenChange={(open) => !open && setEditing(null)}
          onSaved={onChanged}
        />
      ) : null}
      {removing !== null ? (
        <ConfirmDialog
          title={k('removeTitle', { unit: removing.name })}
          confirmLabel={k('removeConfirm')}
          variant="danger"
          onOpenChange={(open) => !open && setRemoving(null)}
          onConfirm={async () => {
            const done = await runApproved('catalog.unit_removed', { productId, unit: removing.name }, (owner) => removeUnit(requireDomainContext(), owner, removing.id));
            if (done !== null) onChanged();
          }}
        >
          <p className="text-muted">
            {k('removeText')} {barcodesOn(removing) > 0 ? k('removeBarcodes', { count: barcodesOn(removing) }) : null}
          </p>
        </ConfirmDialog>
      ) : null}
    </>
  );
}
