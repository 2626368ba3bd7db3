// The lines of a bill with each line's warnings under its product, the warnings of the whole
// bill below the table, and on a draft a Remove button per line (one removal at a time).
import { TriangleAlert } from 'lucide-react';

import { formatPaisa, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { formatExpiry } from '../../stock';
import type { PurchaseLineView } from './purchase_reads';
import type { PurchaseWarning } from './purchase_warnings';

export interface BillLinesProps {
  lines: readonly PurchaseLineView[];
  warnings: readonly PurchaseWarning[];
  draft: boolean;
  /** The line whose removal is on its way, if any. */
  removing: string | null;
  onRemove(lineId: string): void;
}

function WarningLine({ text }: { text: string }) {
  return (
    <p className="flex items-start gap-1.5 text-xs text-warn-ink">
      <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
      {text}
    </p>
  );
}

export function BillLines({ lines, warnings, draft, removing, onRemove }: BillLinesProps) {
  const t = useLookup();
  const billWarnings = warnings.filter((w) => w.lineId === '');
  const right = 'text-right tabular-nums whitespace-nowrap';
  return (
    <div className="flex flex-col gap-2">
      {lines.length === 0 ? (
        <p className="text-muted">{t('purchases.editor.noLines')}</p>
      ) : (
        <DataTable>
          <DataTableHead>
            <DataTableRow>
              <DataTableHeaderCell>{t('purchases.editor.product')}</DataTableHeaderCell>
              <DataTableHeaderCell>{t('purchases.editor.batchNo')}</DataTableHeaderCell>
              <DataTableHeaderCell>{t('purchases.editor.expiry')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.qty')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.tradePrice')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.discount')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.tax')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.mrp')}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{t('purchases.editor.lineTotal')}</DataTableHeaderCell>
              {draft ? <DataTableHeaderCell /> : null}
            </DataTableRow>
          </DataTableHead>
          <DataTableBody>
            {lines.map((line) => (
              <DataTableRow key={line.id}>
                <DataTableCell>
                  <div className="font-medium">{productLabel(line.productName, line.productStrength)}</div>
                  {warnings
                    .filter((w) => w.lineId === line.id)
                    .map((w) => (
                      <WarningLine key={w.code} text={w.message} />
                    ))}
                </DataTableCell>
                <DataTableCell>{line.batchNo}</DataTableCell>
                <DataTableCell>{formatExpiry(line.expiry)}</DataTableCell>
                <DataTableCell className={right}>
                  {line.qty}
                  {line.bonusQty > 0 ? ` + ${line.bonusQty}` : ''} {line.unitName}
                </DataTableCell>
                <DataTableCell className={right}>{formatPaisa(line.tradePrice)}</DataTableCell>
                <DataTableCell className={right}>{line.discountBps > 0 ? `${line.discountBps / 100}%` : '-'}</DataTableCell>
                <DataTableCell className={right}>{line.tax > 0 ? formatPaisa(line.tax) : '-'}</DataTableCell>
                <DataTableCell className={right}>{formatPaisa(line.mrp)}</DataTableCell>
                <DataTableCell className={right}>{formatPaisa(line.lineTotal)}</DataTableCell>
                {draft ? (
                  <DataTableCell className="text-right">
                    <Button
                      variant="ghost"
                      size="sm"
                      loading={removing === line.id}
                      disabled={removing !== null && removing !== line.id}
                      onClick={() => onRemove(line.id)}
                    >
                      {t('purchases.editor.remove')}
                    </Button>
                  </DataTableCell>
                ) : null}
              </DataTableRow>
            ))}
          </DataTableBody>
        </DataTable>
      )}
      {billWarnings.map((w) => (
        <WarningLine key={w.code} text={w.message} />
      ))}
    </div>
  );
}
