// The quick receive dialog's fields: batch number (upper-case), expiry month and two-digit
// year, quantity in a unit of the product, and MRP and trade price per that unit in rupees.
import type { ReactNode } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput, type TextInputProps } from '../../kit/ui/TextInput';
import type { ProductUnit } from '../../stock';
import type { QuickReceiveField, QuickReceiveForm } from './quick_receive_form';

export type FieldErrors = Partial<Record<QuickReceiveField, string>>;

export interface QuickReceiveFieldsProps {
  form: QuickReceiveForm;
  units: readonly ProductUnit[];
  errors: FieldErrors;
  disabled: boolean;
  onChange(changed: Partial<QuickReceiveForm>): void;
}

const idOf = (name: string) => `quick-receive-${name}`;

export function QuickReceiveFields({ form, units, errors, disabled, onChange }: QuickReceiveFieldsProps) {
  const t = useLookup();
  /** A text input for one form entry; `errorOf` names the field whose error it carries. */
  const input = (name: keyof QuickReceiveForm, errorOf: QuickReceiveField | null, props: TextInputProps = {}): ReactNode => {
    const error = errorOf === null ? undefined : errors[errorOf];
    return (
      <TextInput
        id={idOf(name)}
        autoComplete="off"
        value={form[name]}
        disabled={disabled}
        aria-invalid={error !== undefined}
        aria-describedby={error !== undefined && errorOf !== null ? fieldErrorId(idOf(errorOf)) : undefined}
        onChange={(event) => onChange({ [name]: event.target.value })}
        {...props}
      />
    );
  };
  return (
    <>
      <Field id={idOf('batchNo')} label={t('sell.quickReceive.batchNo')} error={errors.batchNo}>
        {input('batchNo', 'batchNo', { uppercase: true, maxLength: 40, autoFocus: true })}
      </Field>
      <div className="flex flex-col gap-1.5">
        <div className="flex gap-3">
          <Field id={idOf('month')} label={t('sell.quickReceive.expiryMonth')} className="flex-1">
            {input('month', 'expiry', { inputMode: 'numeric', maxLength: 2, placeholder: t('sell.quickReceive.monthPlaceholder') })}
          </Field>
          <Field id={idOf('year')} label={t('sell.quickReceive.expiryYear')} className="flex-1">
            {input('year', 'expiry', { inputMode: 'numeric', maxLength: 2, placeholder: t('sell.quickReceive.yearPlaceholder') })}
          </Field>
        </div>
        {errors.expiry !== undefined ? (
          <p id={fieldErrorId(idOf('expiry'))} role="alert" className="text-xs text-danger">
            {errors.expiry}
          </p>
        ) : null}
      </div>
      <div className="flex gap-3">
        <Field id={idOf('qty')} label={t('sell.quickReceive.qty')} error={errors.qty} className="flex-1">
          {input('qty', 'qty', { inputMode: 'numeric', keepTyped: true, maxLength: 6 })}
        </Field>
        <Field id={idOf('unitId')} label={t('sell.quickReceive.unit')} error={errors.unitId} className="flex-1">
          <SelectBox
            id={idOf('unitId')}
            value={form.unitId}
            disabled={disabled}
            onChange={(event) => onChange({ unitId: event.target.value })}
          >
            {units.map((unit) => (
              <option key={unit.id} value={unit.id}>
                {unit.name}
              </option>
            ))}
          </SelectBox>
        </Field>
      </div>
      <div className="flex gap-3">
        <Field id={idOf('mrp')} label={t('sell.quickReceive.mrp')} error={errors.mrp} className="flex-1">
          {input('mrp', 'mrp')}
        </Field>
        <Field
          id={idOf('tradePrice')}
          label={t('sell.quickReceive.tradePrice')}
          hint={t('sell.quickReceive.tradePriceHint')}
          error={errors.tradePrice}
          className="flex-1"
        >
          {input('tradePrice', 'tradePrice')}
        </Field>
      </div>
    </>
  );
}
