// The product form's selling and shelf fields: tax (read-only when the tax rule book sets it),
// the PCT code while the store reports, the reorder level in its display unit, the rack and the
// two flags.
import { useLookup } from '../../kit/translate/use_lookup';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { PctField, type PctFieldProps } from '../pct/PctField';
import type { ProductFormValues } from './product_form_values';

export interface ShelfFieldsProps {
  values: ProductFormValues;
  errors: Record<string, string>;
  /** The rule book's rate in basis points, shown instead of the typed tax; null when it gives none. */
  bookTaxBps: number | null;
  /** Present while the store reports to the tax authority. */
  pctProduct: PctFieldProps['product'] | null;
  reorderUnitName: string;
  disabled: boolean;
  onChange(changed: Partial<ProductFormValues>): void;
}

export function ShelfFields({ values, errors, bookTaxBps, pctProduct, reorderUnitName, disabled, onChange }: ShelfFieldsProps) {
  const t = useLookup();
  const k = (key: string, options?: Record<string, unknown>) => t(`inventory.product.form.${key}`, options);
  return (
    <>
      <div className="grid grid-cols-2 gap-3">
        <Field id="product-tax" label={k('tax')} hint={bookTaxBps !== null ? k('taxFromRules') : undefined} error={errors.taxBps}>
          <TextInput
            id="product-tax"
            inputMode="decimal"
            readOnly={bookTaxBps !== null}
            value={bookTaxBps !== null ? String(bookTaxBps / 100) : values.tax}
            disabled={disabled}
            aria-invalid={errors.taxBps !== undefined}
            onChange={(e) => onChange({ tax: e.target.value })}
          />
        </Field>
        <Field id="product-reorder" label={k('reorderLevel', { unit: reorderUnitName })} hint={k('reorderHint')} error={errors.reorderLevel}>
          <TextInput
            id="product-reorder"
            inputMode="decimal"
            value={values.reorderLevel}
            disabled={disabled}
            aria-invalid={errors.reorderLevel !== undefined}
            onChange={(e) => onChange({ reorderLevel: e.target.value })}
          />
        </Field>
      </div>
      {pctProduct !== null ? (
        <PctField ctx={requireDomainContext()} value={values.pctCode} onChange={(pctCode) => onChange({ pctCode })} product={pctProduct} />
      ) : null}
      {errors.pctCode !== undefined ? (
        <p role="alert" className="text-xs text-danger">
          {errors.pctCode}
        </p>
      ) : null}
      <Field id="product-rack" label={k('rack')} error={errors.rackLocation}>
        <TextInput id="product-rack" placeholder={k('rackPlaceholder')} value={values.rackLocation} disabled={disabled} onChange={(e) => onChange({ rackLocation: e.target.value })} />
      </Field>
      <div className="flex gap-6">
        <CheckboxField label={k('rx')} checked={values.rxRequired} disabled={disabled} onCheckedChange={(rxRequired) => onChange({ rxRequired })} />
        <CheckboxField label={k('controlled')} checked={values.controlled} disabled={disabled} onCheckedChange={(controlled) => onChange({ controlled })} />
      </div>
    </>
  );
}
