// The sale's lines in the return dialog: what was sold and already returned, and per line the
// quantity given back, its unit, whether it goes back on the shelf and its refund.
import { formatQuantity, formatRupees, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { formatExpiry } from '../../stock';
import type { SaleDetailLine } from '../sale_detail';
import { emptyRow, leftToReturn, mostInUnit, offersUnits, rowState, type ReturnRow } from './return_rows';

export interface ReturnLinesTableProps {
  lines: readonly SaleDetailLine[];
  rows: ReadonlyMap<string, ReturnRow>;
  disabled: boolean;
  onChange(lineId: string, row: ReturnRow): void;
}

const quantity = (line: SaleDetailLine, qtyBase: number) =>
  formatQuantity(qtyBase, line.baseUnitName, [{ name: line.unitName, factor: line.unitFactor }]);

function LineRow({ line, row, disabled, onChange }: { line: SaleDetailLine; row: ReturnRow; disabled: boolean; onChange(row: ReturnRow): void }) {
  const t = useLookup();
  const names = { name: productLabel(line.productName, line.strength), batch: line.batchNo };
  const state = rowState(line, row);
  const nothingLeft = leftToReturn(line) === 0;
  return (
    <tr className="border-t border-line align-top">
      <td className="py-2 pr-3">{names.name}</td>
      <td className="py-2 pr-3 whitespace-nowrap">
        {line.batchNo} <span className="text-muted">{formatExpiry(line.expiry)}</span>
      </td>
      <td className="py-2 pr-3">
        {quantity(line, line.qtyBase)}
        {line.returnedQtyBase > 0 ? (
          <div className="text-xs text-muted">{t('returns.alreadyReturned', { count: line.returnedQtyBase })}</div>
        ) : null}
      </td>
      <td className="py-2 pr-3">
        <div className="flex gap-1.5">
          <TextInput
            inputMode="numeric"
            className="w-20"
            aria-label={t('returns.qtyLabel', names)}
            aria-invalid={state.kind === 'invalid'}
            placeholder={nothingLeft ? '-' : `≤ ${mostInUnit(line, row.unit)}`}
            disabled={disabled || nothingLeft}
            value={row.text}
            onChange={(event) => onChange({ ...row, text: event.target.value })}
          />
          {offersUnits(line) ? (
            <SelectBox
              aria-label={t('returns.unitLabel', names)}
              disabled={disabled || nothingLeft}
              value={row.unit}
              onChange={(event) => onChange({ ...row, unit: event.target.value === 'base' ? 'base' : 'sold' })}
            >
              <option value="sold">{line.unitName}</option>
              <option value="base">{line.baseUnitName}</option>
            </SelectBox>
          ) : null}
        </div>
      </td>
      <td className="py-2 pr-3 text-center">
        <input
          type="checkbox"
          className="mt-2 size-4 accent-primary"
          aria-label={t('returns.restockLabel', { name: names.name })}
          checked={row.restock}
          disabled={disabled || nothingLeft}
          onChange={(event) => onChange({ ...row, restock: event.target.checked })}
        />
      </td>
      <td className="py-2 text-right tabular-nums">{state.kind === 'valid' ? formatRupees(state.refund) : ''}</td>
    </tr>
  );
}

export function ReturnLinesTable({ lines, rows, disabled, onChange }: ReturnLinesTableProps) {
  const t = useLookup();
  return (
    <table className="w-full text-left">
      <thead className="text-xs text-muted">
        <tr>
          <th className="pb-1 font-medium">{t('returns.columns.medicine')}</th>
          <th className="pb-1 font-medium">{t('returns.columns.batch')}</th>
          <th className="pb-1 font-medium">{t('returns.columns.sold')}</th>
          <th className="pb-1 font-medium">{t('returns.columns.return')}</th>
          <th className="pb-1 text-center font-medium">{t('returns.columns.restock')}</th>
          <th className="pb-1 text-right font-medium">{t('returns.columns.refund')}</th>
        </tr>
      </thead>
      <tbody>
        {lines.map((line) => (
          <LineRow key={line.id} line={line} row={rows.get(line.id) ?? emptyRow()} disabled={disabled} onChange={(row) => onChange(line.id, row)} />
        ))}
      </tbody>
    </table>
  );
}
