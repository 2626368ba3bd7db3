// The missed-sale dialog: what a customer asked for and could not buy, noted for the reorder
// list. Opened empty, with the text of a search that found nothing, or with a product from the
// substitutes dialog. A failure stays in the dialog.
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { placeFailure } from '../../kit/forms/form_failure';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { productLabel } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { SellableProduct } from '../sellable/sellable_products';
import { MedicinePicker } from './MedicinePicker';
import { recordMissedSale } from './record_missed_sale';

export interface MissedSaleDialogProps {
  /** The text of a search that found nothing; unused with a product. */
  text?: string;
  /** The product asked for, out of stock. */
  product?: SellableProduct | null;
  onOpenChange(open: boolean): void;
  /** After the missed sale is saved, with its id. */
  onDone?(id: string): void;
}

const QTY_ID = 'missed-sale-qty';
const UNIT_ID = 'missed-sale-unit';
const FIELDS = ['name', 'qty'] as const;

const firstUnitOf = (product: SellableProduct): string => product.defaultUnitId ?? product.units[0]?.id ?? '';

export function MissedSaleDialog({ text = '', product: given = null, onOpenChange, onDone }: MissedSaleDialogProps) {
  const t = useLookup();
  const [name, setName] = useState(given === null ? text : productLabel(given.name, given.strength));
  const [product, setProduct] = useState<SellableProduct | null>(given);
  const [unitId, setUnitId] = useState(given === null ? '' : firstUnitOf(given));
  const [qty, setQty] = useState('1');
  const [saving, setSaving] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setErrors({});
    setFormError(null);
    try {
      const { ctx, user } = requireSignedIn();
      const id = await recordMissedSale(ctx, user, {
        productId: product?.productId ?? null,
        unitId: product !== null && unitId !== '' ? unitId : null,
        name,
        qty: qty === '' ? Number.NaN : Number(qty),
      });
      toast.success(t('sell.missed.noted'));
      onDone?.(id);
      onOpenChange(false);
    } catch (error) {
      const placed = placeFailure(error, FIELDS, t);
      setErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  const qtyError = errors.qty ?? null;
  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!saving) onOpenChange(open);
      }}
      title={t('sell.missed.title')}
      description={t('sell.missed.text')}
    >
      <form onSubmit={(event) => void save(event)} noValidate className="flex flex-col gap-4">
        <MedicinePicker
          text={name}
          product={product}
          error={errors.name ?? null}
          disabled={saving}
          onType={(typed) => {
            setName(typed);
            setProduct(null);
            setUnitId('');
          }}
          onChoose={(chosen) => {
            setName(productLabel(chosen.name, chosen.strength));
            setProduct(chosen);
            setUnitId(firstUnitOf(chosen));
          }}
        />
        <div className="flex gap-3">
          <Field id={QTY_ID} label={t('sell.missed.howMany')} error={qtyError} className="w-28">
            <TextInput
              id={QTY_ID}
              inputMode="numeric"
              maxLength={4}
              value={qty}
              disabled={saving}
              aria-invalid={qtyError !== null}
              aria-describedby={qtyError !== null ? fieldErrorId(QTY_ID) : undefined}
              onChange={(event) => setQty(event.target.value)}
            />
          </Field>
          {product !== null && product.units.length > 1 ? (
            <Field id={UNIT_ID} label={t('sell.missed.unit')} className="flex-1">
              <SelectBox id={UNIT_ID} value={unitId} disabled={saving} onChange={(event) => setUnitId(event.target.value)}>
                {product.units.map((unit) => (
                  <option key={unit.id} value={unit.id}>
                    {unit.name}
                  </option>
                ))}
              </SelectBox>
            </Field>
          ) : null}
        </div>
        {formError !== null ? (
          <p role="alert" className="text-danger">
            {formError}
          </p>
        ) : null}
        <DialogActions>
          <Button variant="secondary" disabled={saving} onClick={() => onOpenChange(false)}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" loading={saving}>
            {t('common.save')}
          </Button>
        </DialogActions>
      </form>
    </DialogPanel>
  );
}
