// The product sales filters: company, category and salt, each with its "All …" choice.
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { useLookup } from '../../kit/translate/use_lookup';
import type { FilterChoice, ProductFilterChoices } from './product_filter_choices';

export interface ProductFilterValues {
  companyId: string;
  categoryId: string;
  saltId: string;
}

export interface ProductFiltersProps {
  choices: ProductFilterChoices | null;
  values: ProductFilterValues;
  onChange(values: ProductFilterValues): void;
}

function Choice({ id, label, all, items, value, onChange }: { id: string; label: string; all: string; items: readonly FilterChoice[]; value: string; onChange(id: string): void }) {
  return (
    <Field id={id} label={label} className="min-w-44">
      <SelectBox id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{all}</option>
        {items.map((item) => (
          <option key={item.id} value={item.id}>
            {item.name}
          </option>
        ))}
      </SelectBox>
    </Field>
  );
}

export function ProductFilters({ choices, values, onChange }: ProductFiltersProps) {
  const t = useLookup();
  const text = (key: string) => t(`reports.products.${key}`);
  return (
    <div className="flex flex-wrap gap-3">
      <Choice id="product-sales-company" label={text('company')} all={text('allCompanies')} items={choices?.companies ?? []} value={values.companyId} onChange={(companyId) => onChange({ ...values, companyId })} />
      <Choice id="product-sales-category" label={text('category')} all={text('allCategories')} items={choices?.categories ?? []} value={values.categoryId} onChange={(categoryId) => onChange({ ...values, categoryId })} />
      <Choice id="product-sales-salt" label={text('salt')} all={text('allSalts')} items={choices?.salts ?? []} value={values.saltId} onChange={(saltId) => onChange({ ...values, saltId })} />
    </div>
  );
}
