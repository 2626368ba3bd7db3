// The product form's naming fields: name, strength, dosage form (with a typed form under
// "Other…"), manufacturer and category with their "New" buttons, and "Delete category".
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { COMMON_CATEGORIES, DOSAGE_FORMS, strengthSuggestions } from './product_lists';
import { COMMON_CATEGORY_PREFIX, OTHER_FORM, type ProductFormValues } from './product_form_values';
import type { FormLists } from './use_form_lists';

export interface IdentityFieldsProps {
  values: ProductFormValues;
  lists: FormLists;
  errors: Record<string, string>;
  isNew: boolean;
  disabled: boolean;
  onChange(changed: Partial<ProductFormValues>): void;
  onDosageForm(choice: string): void;
  onNew(kind: 'manufacturer' | 'category'): void;
  onDeleteCategory(): void;
}

const STRENGTH_LIST = 'product-strengths';

export function IdentityFields({ values, lists, errors, isNew, disabled, onChange, onDosageForm, onNew, onDeleteCategory }: IdentityFieldsProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.form.${key}`);
  const have = new Set(lists.categories.map((category) => category.name.trim().toLowerCase()));
  const common = COMMON_CATEGORIES.filter((name) => !have.has(name.toLowerCase()));
  const liveCategory = lists.categories.some((category) => category.id === values.categoryId);

  return (
    <>
      <Field id="product-name" label={k('name')} error={errors.name}>
        <TextInput id="product-name" autoFocus={isNew} value={values.name} disabled={disabled} aria-invalid={errors.name !== undefined} onChange={(e) => onChange({ name: e.target.value })} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field id="product-strength" label={k('strength')} error={errors.strength}>
          <TextInput id="product-strength" list={STRENGTH_LIST} value={values.strength} disabled={disabled} onChange={(e) => onChange({ strength: e.target.value })} />
          <datalist id={STRENGTH_LIST}>
            {strengthSuggestions(lists.strengths).map((strength) => (
              <option key={strength} value={strength} />
            ))}
          </datalist>
        </Field>
        <Field id="product-form" label={k('dosageForm')} error={values.formChoice === OTHER_FORM ? undefined : errors.dosageForm}>
          <SelectBox id="product-form" value={values.formChoice} disabled={disabled} onChange={(e) => onDosageForm(e.target.value)}>
            <option value="">{k('notSelected')}</option>
            {DOSAGE_FORMS.map((form) => (
              <option key={form} value={form}>
                {form}
              </option>
            ))}
            <option value={OTHER_FORM}>{k('otherForm')}</option>
          </SelectBox>
        </Field>
      </div>
      {values.formChoice === OTHER_FORM ? (
        <Field id="product-custom-form" label={k('customForm')} error={errors.dosageForm}>
          <TextInput id="product-custom-form" placeholder={k('customFormPlaceholder')} value={values.customForm} disabled={disabled} onChange={(e) => onChange({ customForm: e.target.value })} />
        </Field>
      ) : null}
      <div className="grid grid-cols-2 gap-3">
        <Field id="product-maker" label={k('manufacturer')} error={errors.manufacturerId}>
          <div className="flex gap-2">
            <SelectBox id="product-maker" className="flex-1" value={values.manufacturerId} disabled={disabled} onChange={(e) => onChange({ manufacturerId: e.target.value })}>
              <option value="">{k('notSelected')}</option>
              {lists.manufacturers.map((maker) => (
                <option key={maker.id} value={maker.id}>
                  {maker.name}
                </option>
              ))}
            </SelectBox>
            <Button variant="secondary" disabled={disabled} onClick={() => onNew('manufacturer')}>
              {k('newManufacturer')}
            </Button>
          </div>
        </Field>
        <Field id="product-category" label={k('category')} error={errors.categoryId}>
          <div className="flex gap-2">
            <SelectBox id="product-category" className="flex-1" value={values.categoryId} disabled={disabled} onChange={(e) => onChange({ categoryId: e.target.value })}>
              <option value="">{k('notSelected')}</option>
              {lists.categories.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.name}
                </option>
              ))}
              {common.length > 0 ? (
                <optgroup label={k('commonCategories')}>
                  {common.map((name) => (
                    <option key={name} value={COMMON_CATEGORY_PREFIX + name}>
                      {name}
                    </option>
                  ))}
                </optgroup>
              ) : null}
            </SelectBox>
            <Button variant="secondary" disabled={disabled} onClick={() => onNew('category')}>
              {k('newCategory')}
            </Button>
          </div>
          {liveCategory ? (
            <Button variant="ghost" size="sm" className="self-start" disabled={disabled} onClick={onDeleteCategory}>
              {k('deleteCategory')}
            </Button>
          ) : null}
        </Field>
      </div>
    </>
  );
}
