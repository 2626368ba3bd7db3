// Adjust stock: a batch, Remove or Add, a whole quantity in one of the product's units (a
// removal no larger than the batch, said in that unit) and a reason. Sends through the
// adjustment flow; the button stays off while saving, while a lost answer is checked, and while
// the product has no batch.
import { useEffect, useState, type FormEvent } from 'react';

import { formatQuantity, pluralizeUnit } from '../../kit/format';
import { FormError } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { SelectBox } from '../../kit/ui/SelectBox';
import { Spinner } from '../../kit/ui/Spinner';
import { TextInput } from '../../kit/ui/TextInput';
import type { BatchWithStock } from '../batch_reads';
import { formatExpiry } from '../expiry';
import type { ProductUnit } from '../products/unit_reads';
import { ADJUSTMENT_REASONS } from './product_lists';
import { readAdjustment, type AdjustValues } from './stock_rows';
import { useAdjustFlow } from './use_adjust_flow';

export interface AdjustFormProps {
  productId: string;
  batches: BatchWithStock[];
  units: ProductUnit[];
  onBusyChange(busy: boolean): void;
  onAdjusted(): void;
}

const EMPTY: AdjustValues = { batchId: '', direction: 'remove', qty: '', unitId: '', reason: '' };
const REASON_LIST = 'adjust-reasons';

export function AdjustForm({ productId, batches, units, onBusyChange, onAdjusted }: AdjustFormProps) {
  const t = useLookup();
  const k = (key: string, args?: Record<string, unknown>) => t(`inventory.product.stock.${key}`, args);
  const [values, setValues] = useState<AdjustValues>(EMPTY);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const flow = useAdjustFlow(() => {
    setValues(EMPTY);
    onAdjusted();
  });
  const locked = flow.saving || flow.checking;
  useEffect(() => onBusyChange(locked), [locked]);

  const largestFirst = [...units].sort((a, b) => b.factor - a.factor);
  const base = units.find((unit) => unit.isBase);
  const unit = units.find((u) => u.id === values.unitId) ?? largestFirst[0];
  const change = (changed: Partial<AdjustValues>) => setValues((was) => ({ ...was, ...changed }));
  const shownErrors = { ...flow.fieldErrors, ...errors };
  const qty = Number(values.qty.trim());
  const preview = unit !== undefined && !unit.isBase && /^\d+$/.test(values.qty.trim()) && qty > 0 ? k('preview', { qty: `${qty * unit.factor} ${pluralizeUnit(base?.name ?? '', qty * unit.factor)}` }) : null;

  const batch = batches.find((b) => b.id === values.batchId);
  const stock = batch === undefined ? undefined : { qtyOnHand: batch.qtyOnHand, text: formatQuantity(batch.qtyOnHand, base?.name ?? '', unit === undefined ? [] : [unit]) };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const read = readAdjustment(values, unit?.factor, k, stock);
    if (!read.ok) {
      setErrors({ [read.field]: read.message });
      return;
    }
    setErrors({});
    void flow.send(productId, read.input);
  };

  const noBatches = batches.length === 0;
  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-3 rounded-lg border border-line p-3">
      <h3 className="font-semibold">{k('adjustTitle')}</h3>
      <div className="grid grid-cols-2 gap-3">
        <Field id="adjust-batch" label={k('batch')} error={shownErrors.batchId}>
          <SelectBox id="adjust-batch" value={values.batchId} disabled={locked || noBatches} onChange={(e) => change({ batchId: e.target.value })}>
            <option value="">{k('chooseBatch')}</option>
            {batches.map((batch) => (
              <option key={batch.id} value={batch.id}>
                {[batch.batchNo, formatExpiry(batch.expiry), formatQuantity(batch.qtyOnHand, base?.name ?? '', units)].join(' · ')}
              </option>
            ))}
          </SelectBox>
        </Field>
        <Field id="adjust-direction" label={k('direction')}>
          <SegmentedTabs
            label={k('direction')}
            items={[
              { value: 'remove', label: k('remove') },
              { value: 'add', label: k('add') },
            ]}
            value={values.direction}
            onValueChange={(direction) => !locked && change({ direction })}
          />
        </Field>
        <Field id="adjust-qty" label={k('quantity')} hint={preview} error={shownErrors.qty}>
          <div className="flex gap-2">
            <TextInput id="adjust-qty" inputMode="numeric" className="flex-1" value={values.qty} disabled={locked || noBatches} aria-invalid={shownErrors.qty !== undefined} onChange={(e) => change({ qty: e.target.value })} />
            <SelectBox aria-label={k('unit')} className="w-32" value={unit?.id ?? ''} disabled={locked || noBatches} onChange={(e) => change({ unitId: e.target.value })}>
              {largestFirst.map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name}
                </option>
              ))}
            </SelectBox>
          </div>
        </Field>
        <Field id="adjust-reason" label={k('reason')} error={shownErrors.reason}>
          <TextInput id="adjust-reason" list={REASON_LIST} placeholder={k('reasonPlaceholder')} value={values.reason} disabled={locked || noBatches} onChange={(e) => change({ reason: e.target.value })} />
          <datalist id={REASON_LIST}>
            {ADJUSTMENT_REASONS.map((reason) => (
              <option key={reason} value={reason} />
            ))}
          </datalist>
        </Field>
      </div>
      {flow.checking ? (
        <p role="status" className="flex items-center gap-2 text-muted">
          <Spinner />
          {k('checking')}
        </p>
      ) : null}
      <FormError text={flow.message} />
      {noBatches ? <p className="text-muted">{k('noBatches')}</p> : null}
      <div className="flex justify-end">
        <Button type="submit" loading={flow.saving} disabled={locked || noBatches}>
          {values.direction === 'remove' ? k('removeStock') : k('addStock')}
        </Button>
      </div>
    </form>
  );
}
