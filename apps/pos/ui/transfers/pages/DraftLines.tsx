// The lines of the draft: medicine, batch, expiry, quantity and cost value, with a remove
// button, a warning where a batch no longer holds the quantity, and the total cost value.
import { formatRupees } from '../../kit/format/money';
import { formatQuantity } from '../../kit/format/quantity';
import { productDisplayName } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DataTableCell, DataTableRow } from '../../kit/ui/DataTable';
import { costValue, formatExpiry } from '../../stock';
import type { TransferDetail, TransferDetailLine } from '../drafts/transfer_detail';
import { TransferTable } from './TransferTable';

export const lineQuantity = (l: TransferDetailLine, qty = l.line.qtyBase) => formatQuantity(qty, l.baseUnitName, l.packUnit === null ? [] : [l.packUnit]);
export const draftCost = (detail: TransferDetail | null) => (detail?.lines ?? []).reduce((sum, l) => sum + costValue(l.line.qtyBase, l.line.unitCostBase), 0);

export function DraftLines({ detail, busy, onRemove }: { detail: TransferDetail | null; busy: boolean; onRemove(lineId: string): void }) {
  const t = useLookup();
  const lines = detail?.lines ?? [];
  return (
    <div className="flex flex-col gap-2">
      <TransferTable
        headers={['medicine', 'batch', 'expiry', 'quantity', 'costValue'].map((c) => t(`transfers.columns.${c}`)).concat('')}
        loading={false}
        empty={lines.length === 0 ? t('transfers.newDialog.noLines') : null}
      >
        {lines.map((l) => (
          <DataTableRow key={l.line.id}>
            <DataTableCell>
              {productDisplayName(l.productName, l.productStrength)}
              {l.line.qtyBase > l.qtyOnHand ? <div className="text-[12px] text-danger">{t('transfers.newDialog.lineShort', { qty: lineQuantity(l, l.qtyOnHand) })}</div> : null}
            </DataTableCell>
            <DataTableCell>{l.batchNo}</DataTableCell>
            <DataTableCell>{l.expiry > 0 ? formatExpiry(l.expiry) : ''}</DataTableCell>
            <DataTableCell>{lineQuantity(l)}</DataTableCell>
            <DataTableCell>{formatRupees(costValue(l.line.qtyBase, l.line.unitCostBase))}</DataTableCell>
            <DataTableCell>
              <Button size="sm" variant="ghost" disabled={busy} onClick={() => onRemove(l.line.id)}>
                {t('transfers.newDialog.remove')}
              </Button>
            </DataTableCell>
          </DataTableRow>
        ))}
      </TransferTable>
      <p className="text-right tabular-nums">
        {t('transfers.newDialog.costValue')}: {formatRupees(draftCost(detail))}
      </p>
    </div>
  );
}
