// Saving the product form: the checks made before asking (tax, a new product's units, the
// product schemas), then the approval, a chosen common category created first, and the create
// or the save as the approving owner. Failures land on their fields, or under the form.
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { createProduct } from '../products/create_product';
import type { ProductDetail } from '../products/product_detail';
import { productCreateInput, productUpdateInput } from '../products/product_inputs';
import type { Product } from '../products/product_reads';
import { updateProduct } from '../products/product_writes';
import { createCategory } from '../products/reference_lists';
import type { TaxRuleBook } from '../tax-rules/tax_rule_book';
import { COMMON_CATEGORY_PREFIX, createInputOf, newUnitsProblem, productInputOf, typedTaxBps, type ProductFormValues } from './product_form_values';
import type { ReorderUnit } from './reorder_level';
import { useApproved } from './use_approved';

const FIELDS = [
  'name',
  'strength',
  'dosageForm',
  'manufacturerId',
  'categoryId',
  'taxBps',
  'reorderLevel',
  'rackLocation',
  'pctCode',
  'baseUnitName',
  'packUnitName',
  'packSize',
  'boxUnitName',
  'boxSize',
  'barcode',
] as const;

function schemaErrors(issues: { path: (string | number)[]; message: string }[]): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const issue of issues) {
    const field = String(issue.path[0] ?? '');
    errors[field] ??= issue.message;
  }
  return errors;
}

export interface ProductSaveOptions {
  /** null for a new product. */
  detail: ProductDetail | null;
  values: ProductFormValues;
  reorderUnit: ReorderUnit;
  /** The rule book's rate, saved in place of the typed tax; null when it gives none. */
  bookTaxBps: number | null;
  book: TaxRuleBook | null;
  onListsChanged(): void;
  onCreated(product: Product): void;
  onSaved(): void;
}

export interface ProductSave {
  saving: boolean;
  errors: Record<string, string>;
  formError: string | null;
  submit(event: FormEvent): Promise<void>;
}

export function useProductSave({ detail, values, reorderUnit, bookTaxBps, book, onListsChanged, onCreated, onSaved }: ProductSaveOptions): ProductSave {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.form.${key}`);
  const runApproved = useApproved();
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setFormError(null);
    const taxBps = bookTaxBps ?? typedTaxBps(values);
    if (Number.isNaN(taxBps)) {
      setErrors({ taxBps: k('enterTax') });
      return;
    }
    const local = detail === null ? newUnitsProblem(values) : {};
    if (Object.keys(local).length > 0) {
      setErrors(Object.fromEntries(Object.entries(local).map(([field, key]) => [field, k(key)])));
      return;
    }
    const common = values.categoryId.startsWith(COMMON_CATEGORY_PREFIX) ? values.categoryId.slice(COMMON_CATEGORY_PREFIX.length) : null;
    const categoryId = common !== null ? null : values.categoryId || null;
    const inputFor = (id: string | null) => (detail === null ? createInputOf(values, id, taxBps) : productInputOf(values, id, taxBps, reorderUnit));
    const checked = (detail === null ? productCreateInput : productUpdateInput).safeParse(inputFor(categoryId));
    if (!checked.success) {
      setErrors(schemaErrors(checked.error.issues));
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      const done = await runApproved(detail === null ? 'catalog.product_created' : 'catalog.product_updated', { name: values.name.trim() }, async (owner) => {
        const ctx = requireDomainContext();
        let id = categoryId;
        if (common !== null) {
          id = (await createCategory(ctx, owner, { name: common })).id;
          onListsChanged();
        }
        return detail === null
          ? createProduct(ctx, owner, createInputOf(values, id, taxBps), { book })
          : updateProduct(ctx, owner, detail.product.id, productInputOf(values, id, taxBps, reorderUnit));
      });
      if (done === null) return;
      if (detail === null) {
        toast.success(k('created'));
        onCreated(done.value);
      } else {
        toast.success(k('saved'));
        onSaved();
      }
    } catch (failure) {
      const placed = placeFailure(failure, FIELDS, t);
      setErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  return { saving, errors, formError, submit };
}
