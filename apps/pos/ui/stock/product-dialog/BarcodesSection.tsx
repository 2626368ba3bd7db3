// The product's barcodes: each with the unit it scans as and "Remove", and, once the product has
// units, a form linking a new code (to the largest unit unless another is chosen).
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { changeBarcodeUnit, linkBarcode, unlinkBarcode } from '../products/barcodes';
import type { ProductDetail } from '../products/product_detail';
import { generateStoreBarcode } from '../products/store_barcode';
import { largestFirst } from './unit_rules';
import { useApproved } from './use_approved';

export function BarcodesSection({ detail, onChanged }: { detail: ProductDetail; onChanged(): void }) {
  const t = useLookup();
  const k = (key: string, args?: Record<string, unknown>) => t(`inventory.product.barcodes.${key}`, args);
  const runApproved = useApproved();
  const [code, setCode] = useState('');
  const [unitId, setUnitId] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const productId = detail.product.id;
  const units = largestFirst(detail.units);
  const chosenUnit = unitId || units[0]?.id || '';

  const run = async (action: string, details: Record<string, unknown>, change: Parameters<typeof runApproved>[2], after?: () => void) => {
    setBusy(true);
    setMessage(null);
    try {
      const done = await runApproved(action, details, change);
      if (done !== null) {
        after?.();
        onChanged();
      }
    } catch (error) {
      setMessage(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  const link = (event: FormEvent) => {
    event.preventDefault();
    const typed = code.trim();
    void run('catalog.barcode_linked', { productId, code: typed }, (owner) => linkBarcode(requireDomainContext(), owner, productId, { unitId: chosenUnit, code: typed }), () => {
      toast.success(t('inventory.product.barcode.added'));
      setCode('');
    });
  };

  return (
    <section className="flex flex-col gap-2">
      <h3 className="font-semibold">{k('title')}</h3>
      {detail.barcodes.length === 0 ? (
        <p className="text-muted">{k('none')}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-line rounded-lg border border-line">
          {detail.barcodes.map((barcode) => (
            <li key={barcode.id} className="flex items-center gap-3 px-3 py-2">
              <span className="flex-1 font-mono">{barcode.code}</span>
              <SelectBox
                aria-label={k('unitOf', { code: barcode.code })}
                className="w-36"
                value={barcode.unitId}
                disabled={busy}
                onChange={(e) => {
                  const next = e.target.value;
                  void run('catalog.barcode_unit_changed', { productId, code: barcode.code }, (owner) => changeBarcodeUnit(requireDomainContext(), owner, barcode.id, next));
                }}
              >
                {units.map((u) => (
                  <option key={u.id} value={u.id}>
                    {u.name}
                  </option>
                ))}
              </SelectBox>
              <Button
                variant="ghost"
                size="sm"
                disabled={busy}
                onClick={() => void run('catalog.barcode_unlinked', { productId, code: barcode.code }, (owner) => unlinkBarcode(requireDomainContext(), owner, barcode.id))}
              >
                {k('remove')}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {units.length > 0 ? (
        <form onSubmit={link} noValidate className="flex flex-wrap items-end gap-2">
          <Field id="barcode-new-code" label={k('code')} className="flex-1">
            <div className="flex gap-2">
              <TextInput id="barcode-new-code" placeholder={t('inventory.product.barcode.placeholder')} value={code} disabled={busy} onChange={(e) => setCode(e.target.value)} />
              <Button
                variant="secondary"
                disabled={busy}
                onClick={() => generateStoreBarcode(requireDomainContext()).then(setCode, (error: unknown) => setMessage(errorMessage(error, t)))}
              >
                {t('inventory.product.barcode.suggest')}
              </Button>
            </div>
          </Field>
          <Field id="barcode-new-unit" label={k('unit')} hint={k('unitHint')}>
            <SelectBox id="barcode-new-unit" value={chosenUnit} disabled={busy} onChange={(e) => setUnitId(e.target.value)}>
              {units.map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name}
                </option>
              ))}
            </SelectBox>
          </Field>
          <Button type="submit" loading={busy} disabled={code.trim() === ''}>
            {t('inventory.product.barcode.add')}
          </Button>
        </form>
      ) : null}
      <FormError text={message} />
    </section>
  );
}
