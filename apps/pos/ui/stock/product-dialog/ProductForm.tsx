// The product's details (`ProductForm`): a new product with its units, salts and barcode, or an
// existing product's fields, with the tax the rule book sets and the reorder level in its entry
// unit. Saving is useProductSave's; the name dialogs and "Delete category" act from here.
import { useState } from 'react';

import { FormError } from '../../kit/forms/PageStates';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { DialogActions } from '../../kit/ui/Dialog';
import type { ProductDetail } from '../products/product_detail';
import type { Product } from '../products/product_reads';
import { deleteCategory } from '../products/reference_lists';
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
  dosageFormOf,
  existingProductValues,
  existingReorderUnit,
  newProductValues,
  newReorderUnit,
  showsStripFields,
  type ProductFormValues,
} from './product_form_values';
import { SaltPicker } from './SaltPicker';
import { ShelfFields } from './ShelfFields';
import { useApproved } from './use_approved';
import { useProductSave } from './use_product_save';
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

  const { saving, errors, formError, submit } = useProductSave({
    detail,
    values,
    reorderUnit,
    bookTaxBps,
    book,
    onListsChanged,
    onCreated,
    onSaved,
  });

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
