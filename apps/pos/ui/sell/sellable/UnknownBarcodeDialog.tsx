// A scanned code that no product has: the cashier finds the product, says which unit the code
// is printed on, and an owner's PIN links it; the product is then added as if it had been
// scanned. Linking cannot be interrupted by closing the dialog.
import { useRef, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { errorMessage } from '../../data';
import { productLabel } from '../../kit/format/text';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { linkBarcode, productDetail } from '../../stock';
import type { SellableProduct } from './sellable_products';
import { useSellableSearch } from './use_sellable_search';

interface LinkUnit {
  id: string;
  name: string;
  factor: number;
}

/** The dialog's product list holds as many as the search's default answer. */
const FIND_LIMIT = 20;

export interface UnknownBarcodeDialogProps {
  code: string;
  onOpenChange(open: boolean): void;
  onAdd(product: SellableProduct, unitId: string): void;
}

export function UnknownBarcodeDialog({ code, onOpenChange, onAdd }: UnknownBarcodeDialogProps) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const search = useSellableSearch(FIND_LIMIT);
  const [text, setText] = useState('');
  const [product, setProduct] = useState<SellableProduct | null>(null);
  /** Every live unit of the chosen product, largest first: the code may be on a pack not sold as such. */
  const [units, setUnits] = useState<LinkUnit[]>([]);
  const [unitId, setUnitId] = useState('');
  const chosen = useRef<string | null>(null);
  const [linking, setLinking] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);

  const choose = async (next: SellableProduct) => {
    chosen.current = next.productId;
    setProduct(next);
    setUnits([]);
    setUnitId('');
    setFailure(null);
    try {
      const detail = await productDetail(requireDomainContext(), next.productId);
      // A later choice wins over a slow read for an earlier one.
      if (chosen.current !== next.productId) return;
      const largestFirst = detail.units.map(({ id, name, factor }) => ({ id, name, factor })).sort((a, b) => b.factor - a.factor);
      setUnits(largestFirst);
      setUnitId(largestFirst[0]?.id ?? '');
    } catch (error) {
      if (chosen.current === next.productId) setFailure(error);
    }
  };

  const link = async () => {
    if (product === null || unitId === '') return;
    setLinking(true);
    setFailure(null);
    try {
      const approver = await requestApproval({ action: 'catalog.barcode_linked', details: { code } });
      await linkBarcode(requireDomainContext(), approver, product.productId, { unitId, code });
      toast.success(t('sell.unknownBarcode.linked'));
      onAdd(product, unitId);
      onOpenChange(false);
    } catch (error) {
      if (!isApprovalCancelled(error)) setFailure(error);
    } finally {
      setLinking(false);
    }
  };

  const results = search.answer?.results ?? [];
  const shownFailure = failure ?? search.failure;
  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!linking) onOpenChange(open);
      }}
      title={t('sell.unknownBarcode.title')}
      description={t('sell.unknownBarcode.text', { code })}
      className="max-w-[520px]"
    >
      <Field id="unknown-barcode-find" label={t('sell.unknownBarcode.find')}>
        <TextInput
          id="unknown-barcode-find"
          type="search"
          autoComplete="off"
          autoFocus
          value={text}
          disabled={linking}
          onChange={(event) => {
            setText(event.target.value);
            search.type(event.target.value);
          }}
        />
      </Field>
      {results.length > 0 ? (
        <ul role="listbox" aria-label={t('sell.unknownBarcode.find')} className="max-h-[240px] overflow-y-auto rounded-md border border-line">
          {results.map((found) => (
            <li
              key={found.productId}
              role="option"
              aria-selected={found.productId === product?.productId}
              className={cn(
                'flex cursor-pointer items-center justify-between gap-3 px-3 py-2',
                found.productId === product?.productId && 'bg-surface-2',
              )}
              onClick={() => {
                if (!linking) void choose(found);
              }}
            >
              <span className="min-w-0 truncate">{productLabel(found.name, found.strength)}</span>
              <span className="shrink-0 text-xs text-muted">{found.manufacturer}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {product !== null ? (
        <Field id="unknown-barcode-unit" label={t('sell.unknownBarcode.unitLabel')}>
          <SelectBox id="unknown-barcode-unit" value={unitId} disabled={linking} onChange={(event) => setUnitId(event.target.value)}>
            {units.map((unit) => (
              <option key={unit.id} value={unit.id}>
                {t('sell.unknownBarcode.unitOption', { unit: unit.name })}
              </option>
            ))}
          </SelectBox>
        </Field>
      ) : null}
      {shownFailure !== null ? (
        <p role="alert" className="text-danger">
          {errorMessage(shownFailure, t)}
        </p>
      ) : null}
      <DialogActions>
        <Button variant="secondary" disabled={linking} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </Button>
        <Button loading={linking} disabled={product === null || unitId === ''} onClick={() => void link()}>
          {t('sell.unknownBarcode.link')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
