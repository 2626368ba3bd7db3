// The line form of a draft bill: product, unit, batch, expiry, quantities and prices as printed
// on the distributor's invoice, a live preview of the line's total, cost and margin, and
// "Add line". Each check's message shows at its field; the form keeps its text after a failure.
import type { FormEvent, ReactNode } from 'react';

import { formatPaisa } from '../../kit/format';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { unitLabel } from './bill_units';
import type { LineFormText } from './line_form';
import type { LineFormErrors } from './line_form_checks';
import { formatMargin, linePreview } from './line_form_preview';
import { ProductSearch } from './ProductSearch';
import { useLineForm } from './use_line_form';

export interface BillLineFormProps {
  purchaseId: string;
  actor: SessionUser;
  /** The text of a failed add, shown above the lines; null clears it. */
  onFailure(text: string | null): void;
}

/** The typed fields: catalogue key of the label, the error's field, and the input's extras. */
const TEXT_FIELDS: [keyof LineFormText, string, keyof LineFormErrors, { placeholder?: string; maxLength?: number; uppercase?: boolean }][] = [
  ['batchNo', 'batchNo', 'batchNo', { uppercase: true, maxLength: 40 }],
  ['expiryMonth', 'expiryMonth', 'expiryMonth', { placeholder: 'monthPlaceholder', maxLength: 2 }],
  // Two digits or the four printed on many bills: a limit of two would keep "20" of "2028".
  ['expiryYear', 'expiryYear', 'expiryYear', { placeholder: 'yearPlaceholder', maxLength: 4 }],
  ['qty', 'qty', 'qty', {}],
  ['bonusQty', 'bonus', 'bonusQty', {}],
  ['tradePrice', 'tradePrice', 'tradePrice', {}],
  ['discount', 'discount', 'discountBps', {}],
  ['tax', 'taxField', 'tax', {}],
  ['mrp', 'mrp', 'mrp', {}],
];

export function BillLineForm({ purchaseId, actor, onFailure }: BillLineFormProps) {
  const t = useLookup();
  const line = useLineForm(purchaseId, actor, onFailure);
  const preview = linePreview(line.form, line.unit);
  const errorProps = (id: string, error: string | undefined) =>
    error !== undefined ? { 'aria-invalid': true, 'aria-describedby': fieldErrorId(id) } : {};

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void line.add();
  };

  return (
    <form className="flex flex-col gap-3 rounded-xl border border-line bg-surface p-4" onSubmit={submit} noValidate>
      <div className="grid grid-cols-[minmax(0,3fr)_minmax(0,2fr)] gap-3">
        <Field id="line-product" label={t('purchases.editor.product')} error={line.errors.productId}>
          <ProductSearch
            key={line.generation}
            id="line-product"
            error={line.errors.productId}
            onPick={line.choose}
            onEdit={line.unchoose}
          />
        </Field>
        <Field id="line-unit" label={t('purchases.editor.unit')} error={line.errors.unitId}>
          <SelectBox
            id="line-unit"
            value={line.unit?.id ?? ''}
            disabled={line.units.length === 0}
            onChange={(e) => line.setUnitId(e.target.value)}
            {...errorProps('line-unit', line.errors.unitId)}
          >
            {line.units.map((u) => (
              <option key={u.id} value={u.id}>
                {unitLabel(u)}
              </option>
            ))}
          </SelectBox>
        </Field>
      </div>
      <div className="grid grid-cols-[repeat(auto-fill,minmax(8.5rem,1fr))] items-start gap-3">
        {TEXT_FIELDS.map(([field, label, errorAt, extra]) => {
          const id = `line-${field}`;
          const error = line.errors[errorAt];
          return (
            <Field key={field} id={id} label={t(`purchases.editor.${label}`)} error={error}>
              <TextInput
                id={id}
                autoComplete="off"
                uppercase={extra.uppercase}
                maxLength={extra.maxLength}
                placeholder={extra.placeholder !== undefined ? t(`purchases.editor.${extra.placeholder}`) : undefined}
                value={line.form[field]}
                onChange={(e) => line.setField(field, e.target.value)}
                {...errorProps(id, error)}
              />
            </Field>
          );
        })}
      </div>
      <div className="flex flex-wrap items-center justify-end gap-5">
        {preview !== null && line.unit !== null ? (
          <dl aria-label={t('purchases.editor.lineTotal')} className="mr-auto flex flex-wrap gap-5">
            <Figure label={t('purchases.editor.lineTotal')}>{formatPaisa(preview.lineTotal)}</Figure>
            <Figure label={t('purchases.editor.costPer', { unit: line.unit.name })}>{formatPaisa(preview.costPerUnit)}</Figure>
            {preview.marginPct !== null ? (
              <Figure label={t('purchases.editor.margin')} danger={preview.marginPct < 0}>
                {formatMargin(preview.marginPct)}
              </Figure>
            ) : null}
          </dl>
        ) : null}
        <Button type="submit" loading={line.adding}>
          {t('purchases.editor.addLine')}
        </Button>
      </div>
    </form>
  );
}

function Figure({ label, danger = false, children }: { label: string; danger?: boolean; children: ReactNode }) {
  return (
    <div className="flex items-baseline gap-2">
      <dt className="text-muted">{label}</dt>
      <dd className={cn('font-semibold tabular-nums', danger && 'text-danger')}>{children}</dd>
    </div>
  );
}
