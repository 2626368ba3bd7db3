// A new product's units: the base unit and, for forms sold in strips, the strip and box with how
// many each holds. Names offer the usual unit words.
import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { UNIT_NAMES } from './product_lists';
import type { ProductFormValues } from './product_form_values';

export interface NewUnitsFieldsProps {
  values: ProductFormValues;
  errors: Record<string, string>;
  showStrip: boolean;
  disabled: boolean;
  onChange(changed: Partial<ProductFormValues>): void;
}

const UNIT_LIST = 'product-unit-names';

export function NewUnitsFields({ values, errors, showStrip, disabled, onChange }: NewUnitsFieldsProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.form.${key}`);
  const text = (field: keyof ProductFormValues, label: string, props: { placeholder?: string; numeric?: boolean } = {}) => (
    <Field id={`product-${field}`} label={k(label)} error={errors[field]}>
      <TextInput
        id={`product-${field}`}
        list={props.numeric ? undefined : UNIT_LIST}
        inputMode={props.numeric ? 'numeric' : undefined}
        placeholder={props.placeholder}
        value={values[field] as string}
        disabled={disabled}
        aria-invalid={errors[field] !== undefined}
        onChange={(e) => onChange({ [field]: e.target.value })}
      />
    </Field>
  );
  return (
    <div className="flex flex-col gap-3">
      <datalist id={UNIT_LIST}>
        {UNIT_NAMES.map((name) => (
          <option key={name} value={name} />
        ))}
      </datalist>
      {text('baseUnitName', 'baseUnit')}
      {showStrip ? (
        <>
          <div className="grid grid-cols-2 gap-3">
            {text('packUnitName', 'stripUnit')}
            {text('packSize', 'perStrip', { placeholder: '10', numeric: true })}
          </div>
          <p className="text-xs text-muted">{k('unitsHelp')}</p>
          <div className="grid grid-cols-2 gap-3">
            {text('boxUnitName', 'boxUnit')}
            {text('boxSize', 'perBox', { placeholder: '20', numeric: true })}
          </div>
        </>
      ) : null}
    </div>
  );
}
