// The product dialog: a new product's form alone, or an existing product's sections (Stock first,
// Details, Units & barcodes, Salts) under its name, badges and actions. It reads the product
// again after every change and tells the opener. While the stock section saves or checks an
// adjustment, the dialog cannot close and the section cannot change.
import { useState } from 'react';

import { LoadingLine } from '../../kit/forms/PageStates';
import { productLabel } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel } from '../../kit/ui/Dialog';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { LoadFailure } from './LoadFailure';
import { ProductActions } from './ProductActions';
import { ProductForm } from './ProductForm';
import { SaltsTab } from './SaltsTab';
import { StockTab } from './StockTab';
import { UnitsAndBarcodesTab } from './UnitsAndBarcodesTab';
import { useFormLists } from './use_form_lists';
import { useProductDetail } from './use_product_detail';

export interface ProductDialogProps {
  /** Absent or null for a new product. */
  productId?: string | null;
  onOpenChange(open: boolean): void;
  /** After any change to the product, so the opener reads its list again. */
  onChanged?(): void;
}

type Section = 'stock' | 'details' | 'units' | 'salts';
const SECTIONS: readonly Section[] = ['stock', 'details', 'units', 'salts'];

export function ProductDialog({ productId = null, onOpenChange, onChanged }: ProductDialogProps) {
  const t = useLookup();
  const [id, setId] = useState<string | null>(productId);
  const [section, setSection] = useState<Section>('stock');
  const [stockBusy, setStockBusy] = useState(false);
  const { detail, failure, reload } = useProductDetail(id);
  const forms = useFormLists();

  const changed = () => {
    reload();
    onChanged?.();
  };
  const title = id === null ? t('inventory.product.newTitle') : detail === null ? t('inventory.product.loadingTitle') : productLabel(detail.product.name, detail.product.strength);

  const body = () => {
    if (forms.failure !== null && forms.lists === null) return <LoadFailure failure={forms.failure} onRetry={forms.reload} />;
    if (id === null) {
      if (forms.lists === null) return <LoadingLine />;
      return (
        <ProductForm
          detail={null}
          lists={forms.lists}
          onListsChanged={forms.reload}
          onCreated={(product) => {
            onChanged?.();
            setId(product.id);
          }}
          onSaved={changed}
          onCancel={() => onOpenChange(false)}
        />
      );
    }
    if (detail === null) return failure !== null ? <LoadFailure failure={failure} onRetry={reload} /> : <LoadingLine />;
    return (
      <>
        <ProductActions
          detail={detail}
          disabled={stockBusy}
          onChanged={changed}
          onDeleted={() => {
            onChanged?.();
            onOpenChange(false);
          }}
        />
        {failure !== null ? <LoadFailure failure={failure} onRetry={reload} /> : null}
        <SegmentedTabs
          label={t('inventory.product.tabs.label')}
          items={SECTIONS.map((value) => ({ value, label: t(`inventory.product.tabs.${value}`) }))}
          value={section}
          onValueChange={(next) => !stockBusy && setSection(next)}
        />
        {section === 'stock' ? <StockTab detail={detail} onBusyChange={setStockBusy} onChanged={changed} /> : null}
        {section === 'details' ? (
          forms.lists === null ? (
            <LoadingLine />
          ) : (
            <ProductForm
              key={`${detail.product.id}:${detail.product.updatedAt}`}
              detail={detail}
              lists={forms.lists}
              onListsChanged={forms.reload}
              onCreated={changed}
              onSaved={changed}
              onCancel={() => onOpenChange(false)}
            />
          )
        ) : null}
        {section === 'units' ? <UnitsAndBarcodesTab detail={detail} onChanged={changed} /> : null}
        {section === 'salts' ? <SaltsTab detail={detail} onChanged={changed} /> : null}
      </>
    );
  };

  return (
    <DialogPanel
      open
      onOpenChange={(open) => !stockBusy && onOpenChange(open)}
      onEscapeKeyDown={(event) => {
        // Escape closes an open suggestion list first.
        if (document.activeElement?.getAttribute('aria-expanded') === 'true') event.preventDefault();
      }}
      title={title}
      className="max-w-[880px]"
    >
      {body()}
    </DialogPanel>
  );
}
