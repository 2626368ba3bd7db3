// One row of "Bulk add stock": the product (with chips of matching store products and the
// catalogue button), form and company, units, batch and expiry, quantity in a unit of the row,
// and the prices with what they come to per other unit. Collapsed, a one-line summary.
import type { ReactNode } from 'react';

import { formatPaisa, parseRupees, pluralizeUnit, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { pricesPerOtherUnit, rowUnits, toImportRow, type BulkField, type BulkRow } from './bulk_rows';
import { BULK_DOSAGE_FORMS, unitsOfForm } from './form_units';
import { useProductMatches } from './use_product_matches';

export interface BulkRowFieldsProps {
  row: BulkRow;
  index: number;
  problems: Partial<Record<BulkField, string>>;
  expanded: boolean;
  manufacturers: readonly string[];
  canRemove: boolean;
  onChange(row: BulkRow): void;
  onToggle(): void;
  onRemove(): void;
  onCatalog(): void;
  /** A store product chosen for the row: the dialog reads it and fills the row. */
  onPick(productId: string): void;
}

function priceNote(row: BulkRow, text: string): string {
  const rupees = (paisa: number) => (paisa % 100 === 0 ? `Rs ${paisa / 100}` : formatPaisa(paisa));
  return pricesPerOtherUnit(row, parseRupees(text))
    .map((part) => `${rupees(part.paisa)}/${part.unit}`)
    .join(' · ');
}

export function BulkRowFields({ row, index, problems, expanded, manufacturers, canRemove, onChange, onToggle, onRemove, onCatalog, onPick }: BulkRowFieldsProps) {
  const t = useLookup();
  const matches = useProductMatches(row.productText, expanded && row.productId === null);
  const set = (change: Partial<BulkRow>) => onChange({ ...row, ...change });
  const bad = Object.keys(problems).length > 0;

  const field = (name: BulkField, label: string, control: ReactNode, className?: string) => (
    <label className={cn('flex flex-col gap-1 text-xs', className)}>
      <span className="text-muted">{label}</span>
      {control}
      {problems[name] !== undefined ? <span className="text-danger">{t(problems[name])}</span> : null}
    </label>
  );
  const input = (name: BulkField, label: string, extra: { className?: string; inputMode?: 'numeric' | 'decimal'; list?: string; upper?: boolean } = {}) =>
    field(
      name,
      label,
      <TextInput
        aria-label={`${label} ${index + 1}`}
        aria-invalid={problems[name] !== undefined}
        inputMode={extra.inputMode}
        list={extra.list}
        value={row[name]}
        onChange={(e) => {
          const value = extra.upper ? e.target.value.toUpperCase() : e.target.value;
          // Typing over a picked product makes the row free text again.
          set(name === 'productText' ? { productText: value, productId: null } : ({ [name]: value } as Partial<BulkRow>));
        }}
      />,
      extra.className,
    );

  if (!expanded) {
    const counted = row.qty && `${row.qty} ${pluralizeUnit(toImportRow(row).unitName, Number(row.qty.trim()))}`;
    const summary = [row.productText || '…', row.batchNo, counted].filter(Boolean).join(' · ');
    return (
      <button type="button" onClick={onToggle} className={cn('rounded-md border border-line px-3 py-2 text-left', bad && 'border-danger')}>
        {summary}
      </button>
    );
  }

  const typed = row.productText.trim().toLowerCase();
  const known = matches.some((m) => productLabel(m.name, m.strength).toLowerCase() === typed);
  const mrpNote = priceNote(row, row.mrp);
  const tradeNote = priceNote(row, row.tradePrice);
  return (
    <fieldset className={cn('grid grid-cols-6 gap-2 rounded-md border border-line p-3', bad && 'border-danger')}>
      <legend className="px-1 text-xs">
        <button type="button" className="text-muted hover:underline" onClick={onToggle}>
          {t('setup.openingStock.row', { row: index + 1 })}
        </button>
      </legend>
      <div className="col-span-6 flex flex-col gap-1">
        <div className="flex items-end gap-2">
          {input('productText', t('inventory.bulk.product'), { className: 'flex-1' })}
          <Button variant="secondary" size="sm" onClick={onCatalog}>
            {t('inventory.bulk.fromCatalog')}
          </Button>
          <Button variant="ghost" size="sm" disabled={!canRemove} onClick={onRemove}>
            {t('inventory.bulk.removeRow')}
          </Button>
        </div>
        {row.productId === null && matches.length > 0 ? (
          <div className="flex flex-wrap gap-1">
            {matches.map((m) => (
              <Button key={m.productId} variant="secondary" size="sm" onClick={() => onPick(m.productId)}>
                {productLabel(m.name, m.strength)}
              </Button>
            ))}
          </div>
        ) : null}
        {row.productId === null && typed.length >= 2 && !known ? <p className="text-xs text-muted">{t('inventory.bulk.noMatch')}</p> : null}
      </div>
      {field(
        'dosageForm',
        t('inventory.bulk.dosageForm'),
        <SelectBox
          aria-label={`${t('inventory.bulk.dosageForm')} ${index + 1}`}
          value={row.dosageForm}
          onChange={(e) => set({ dosageForm: e.target.value, ...unitsOfForm(e.target.value), stripSize: '', boxSize: '', countedUnit: '' })}
        >
          <option value="" />
          {[...new Set([...BULK_DOSAGE_FORMS, row.dosageForm])].filter(Boolean).map((form) => (
            <option key={form} value={form}>
              {form}
            </option>
          ))}
        </SelectBox>,
        'col-span-2',
      )}
      {input('manufacturerName', t('inventory.bulk.manufacturer'), { className: 'col-span-4', list: 'bulk-manufacturers' })}
      <datalist id="bulk-manufacturers">
        {manufacturers.map((name) => (
          <option key={name} value={name} />
        ))}
      </datalist>
      {input('baseUnit', t('inventory.bulk.baseUnit'), { className: 'col-span-2' })}
      {input('stripUnit', t('inventory.bulk.stripUnit'))}
      {input('stripSize', t('inventory.bulk.stripSize'), { inputMode: 'numeric' })}
      {input('boxUnit', t('inventory.bulk.boxUnit'))}
      {input('boxSize', t('inventory.bulk.boxSize'), { inputMode: 'numeric' })}
      {input('batchNo', t('inventory.bulk.batch'), { className: 'col-span-2', upper: true })}
      {input('month', t('inventory.bulk.month'), { inputMode: 'numeric' })}
      {input('year', t('inventory.bulk.year'), { inputMode: 'numeric' })}
      {input('qty', t('inventory.bulk.qty'), { inputMode: 'numeric' })}
      {field(
        'countedUnit',
        t('inventory.bulk.countedUnit'),
        <SelectBox
          aria-label={`${t('inventory.bulk.countedUnit')} ${index + 1}`}
          value={row.countedUnit || toImportRow(row).unitName}
          onChange={(e) => set({ countedUnit: e.target.value })}
        >
          {rowUnits(row).map((unit) => (
            <option key={unit.name} value={unit.name}>
              {unit.name}
            </option>
          ))}
        </SelectBox>,
      )}
      {input('mrp', t('inventory.bulk.mrp'), { className: 'col-span-3', inputMode: 'decimal' })}
      {input('tradePrice', t('inventory.bulk.tradePrice'), { className: 'col-span-3', inputMode: 'decimal' })}
      <p className="col-span-3 text-xs text-muted">{mrpNote}</p>
      <p className="col-span-3 text-xs text-muted">{tradeNote}</p>
    </fieldset>
  );
}
