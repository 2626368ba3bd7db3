// The supplier's batches in the return dialog: what each holds, and per batch the quantity going
// back, its unit, and the credit asked, whose placeholder is the credit the batch's cost suggests.
import { formatQuantity, paisaToInput, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { formatExpiry } from '../../stock';
import type { ReturnableBatch } from './supplier_return_reads';
import { changeRow, emptyRow, offersUnits, rowState, type ReturnRow } from './supplier_return_rows';

export interface SupplierReturnTableProps {
  batches: readonly ReturnableBatch[];
  rows: ReadonlyMap<string, ReturnRow>;
  disabled: boolean;
  onChange(batchId: string, row: ReturnRow): void;
}

function BatchRow({ batch, row, disabled, onChange }: { batch: ReturnableBatch; row: ReturnRow; disabled: boolean; onChange(row: ReturnRow): void }) {
  const t = useLookup();
  const names = { product: productLabel(batch.productName, batch.strength), batch: batch.batchNo };
  const state = rowState(batch, row);
  const invalid = state.kind === 'unreadable' || (state.kind === 'counted' && !state.valid);
  return (
    <tr className="border-t border-line align-top">
      <td className="py-2 pr-3">{names.product}</td>
      <td className="py-2 pr-3 whitespace-nowrap">{batch.batchNo}</td>
      <td className="py-2 pr-3 tabular-nums">{formatExpiry(batch.expiry)}</td>
      <td className="py-2 pr-3">{formatQuantity(batch.qtyOnHand, batch.baseUnitName, [{ name: batch.packUnitName, factor: batch.packFactor }])}</td>
      <td className="py-2 pr-3">
        <div className="flex gap-1.5">
          <TextInput
            inputMode="numeric"
            className="w-20"
            aria-label={t('purchases.supplierReturn.qtyLabel', names)}
            aria-invalid={invalid}
            disabled={disabled}
            value={row.text}
            onChange={(event) => onChange(changeRow(row, { text: event.target.value }))}
          />
          {offersUnits(batch) ? (
            <SelectBox
              aria-label={t('purchases.supplierReturn.unitLabel', names)}
              disabled={disabled}
              value={row.unit}
              onChange={(event) => onChange(changeRow(row, { unit: event.target.value === 'base' ? 'base' : 'pack' }))}
            >
              <option value="pack">{batch.packUnitName}</option>
              <option value="base">{batch.baseUnitName}</option>
            </SelectBox>
          ) : null}
        </div>
      </td>
      <td className="py-2">
        <TextInput
          inputMode="decimal"
          className="w-28 text-right"
          aria-label={t('purchases.supplierReturn.creditLabel', names)}
          placeholder={state.kind === 'counted' ? paisaToInput(state.suggested) : ''}
          disabled={disabled}
          value={row.credit}
          onChange={(event) => onChange(changeRow(row, { credit: event.target.value }))}
        />
      </td>
    </tr>
  );
}

export function SupplierReturnTable({ batches, rows, disabled, onChange }: SupplierReturnTableProps) {
  const t = useLookup();
  const column = (key: string, className = '') => <th className={`pb-1 font-medium ${className}`}>{t(`purchases.supplierReturn.columns.${key}`)}</th>;
  return (
    <table className="w-full text-left">
      <thead className="text-xs text-muted">
        <tr>
          {column('product')}
          {column('batch')}
          {column('expiry')}
          {column('onHand')}
          {column('return')}
          {column('credit')}
        </tr>
      </thead>
      <tbody>
        {batches.map((batch) => (
          <BatchRow key={batch.batchId} batch={batch} row={rows.get(batch.batchId) ?? emptyRow()} disabled={disabled} onChange={(row) => onChange(batch.batchId, row)} />
        ))}
      </tbody>
    </table>
  );
}
