// The product's details (`ProductForm`): a new product with its units, salts and barcode, or an
// existing product's fields. Checks what it can before asking for the owner's approval, then
// creates or saves as the approving owner; a chosen common category is created first.
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { FormError } from '../../kit/forms/PageStates';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { DialogActions } from '../../kit/ui/Dialog';
import { createProduct } from '../products/create_product';
import type { ProductDetail } from '../products/product_detail';
import { productCreateInput, productUpdateInput } from '../products/product_inputs';
import type { Product } from '../products/product_reads';
import { updateProduct } from '../products/product_writes';
import { createCategory, deleteCategory } from '../products/reference_lists';
import { productKey, taxBpsFromBook } from '../tax-rules/tax_rule_book';
import { bookOf } from '../tax-rules/tax_rule_sync';
import { useTaxRules } from '../tax-rules/use_tax_rules';
import { BarcodeField } from './BarcodeField';
import { IdentityFields } from './IdentityFields';
import { NameDialog } from './NameDialog';
import { NewUnitsFields } from './NewUnitsFields';
import {
  chooseDosageForm,
  COMMON_CATEGORY_PREFIX,
  createInputOf,
  dosageFormOf,
  existingProductValues,
  existingReorderUnit,
  newProductValues,
  newReorderUnit,
  newUnitsProblem,
  productInputOf,
  showsStripFields,
  typedTaxBps,
  type ProductFormValues,
} from './product_form_values';
import { SaltPicker } from './SaltPicker';
import { ShelfFields } from './ShelfFields';
import { useApproved } from './use_approved';
import type { FormLists } from './use_form_lists';

export interface ProductFormProps {
  /** null for a new product. */
  detail: ProductDetail | null;
  lists: FormLists;
  onListsChanged(): void;
  onCreated(product: Product): void;
  onSaved(): void;
  onCancel(): void;
}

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

export function ProductForm({ detail, lists, onListsChanged, onCreated, onSaved, onCancel }: ProductFormProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.form.${key}`);
  const runApproved = useApproved();
  const reporting = useAppStore((s) => Boolean(s.store?.fiscalAuthority));
  const book = bookOf(useTaxRules());
  const product = detail?.product ?? null;
  const existingUnit = detail !== null ? existingReorderUnit(detail.units) : null;
  const [values, setValues] = useState<ProductFormValues>(() =>
    product !== null && existingUnit !== null ? existingProductValues(product, existingUnit) : newProductValues(lists.defaultTaxBps),
  );
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [naming, setNaming] = useState<'manufacturer' | 'category' | null>(null);
  const [deletingCategory, setDeletingCategory] = useState(false);

  const change = (changed: Partial<ProductFormValues>) => setValues((was) => ({ ...was, ...changed }));
  const reorderUnit = existingUnit ?? newReorderUnit(values);
  const saltNames = detail !== null ? detail.generics.map((g) => g.name) : values.salts.map((s) => s.name);
  const bookTaxBps = reporting
    ? taxBpsFromBook(book, { productKey: productKey(product?.masterId, values.name.trim(), values.strength.trim()), salts: saltNames, pctCode: values.pctCode, kind: null })
    : null;
  const chosenCategory = values.categoryId.startsWith(COMMON_CATEGORY_PREFIX)
    ? values.categoryId.slice(COMMON_CATEGORY_PREFIX.length)
    : (lists.categories.find((c) => c.id === values.categoryId)?.name ?? null);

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

  const showBarcode = detail === null || detail.barcodes.length === 0;
  return (
    <form onSubmit={(event) => void submit(event)} noValidate className="flex flex-col gap-4">
      <IdentityFields
        values={values}
        lists={lists}
        errors={errors}
        isNew={detail === null}
        disabled={saving}
        onChange={change}
        onDosageForm={(choice) => setValues((was) => (detail === null ? chooseDosageForm(was, choice) : { ...was, formChoice: choice }))}
        onNew={setNaming}
        onDeleteCategory={() => setDeletingCategory(true)}
      />
      {detail === null ? (
        <SaltPicker salts={values.salts} onChange={(salts) => change({ salts })} strengthListId="product-strengths" reporting={reporting} disabled={saving} />
      ) : null}
      <ShelfFields
        values={values}
        errors={errors}
        bookTaxBps={bookTaxBps}
        pctProduct={
          reporting ? { id: product?.id, name: values.name, strength: values.strength, dosageForm: dosageFormOf(values), categoryName: chosenCategory, salts: saltNames } : null
        }
        reorderUnitName={reorderUnit.name}
        disabled={saving}
        onChange={change}
      />
      {detail === null ? <NewUnitsFields values={values} errors={errors} showStrip={showsStripFields(values)} disabled={saving} onChange={change} /> : null}
      {showBarcode ? (
        <BarcodeField
          value={values.barcode}
          onChange={(barcode) => change({ barcode })}
          error={errors.barcode}
          disabled={saving}
          existing={detail !== null ? { productId: detail.product.id, units: detail.units, onLinked: onSaved } : undefined}
        />
      ) : null}
      <FormError text={formError ?? (errors.salts !== undefined ? errors.salts : null)} />
      <DialogActions>
        <Button variant="secondary" disabled={saving} onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" loading={saving}>
          {detail === null ? k('create') : k('save')}
        </Button>
      </DialogActions>
      {naming !== null ? (
        <NameDialog
          kind={naming}
          onOpenChange={(open) => !open && setNaming(null)}
          onCreated={(row) => {
            change(naming === 'manufacturer' ? { manufacturerId: row.id } : { categoryId: row.id });
            onListsChanged();
          }}
        />
      ) : null}
      {deletingCategory && chosenCategory !== null ? (
        <ConfirmDialog
          title={k('deleteCategoryTitle')}
          description={t('inventory.product.form.deleteCategoryText', { name: chosenCategory })}
          confirmLabel={k('deleteCategory')}
          variant="danger"
          onOpenChange={setDeletingCategory}
          onConfirm={async () => {
            const done = await runApproved('catalog.category_deleted', { name: chosenCategory }, (owner) =>
              deleteCategory(requireDomainContext(), owner, values.categoryId),
            );
            if (done !== null) {
              change({ categoryId: '' });
              onListsChanged();
            }
          }}
        />
      ) : null}
    </form>
  );
}
