// "Edit {{unit}}": its name and, for a non-base unit not yet in use, how many of a smaller unit
// it holds. A unit in use keeps its count.
import { useState, type FormEvent } from 'react';

import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { updateUnit } from '../products/units';
import type { ProductUnit } from '../products/unit_reads';
import { defaultHolder, largestFirst } from './unit_rules';
import { useApproved } from './use_approved';
import { useUnitSizeCheck } from './use_unit_size_text';

export interface EditUnitDialogProps {
  productId: string;
  unit: ProductUnit;
  units: ProductUnit[];
  inUse: boolean;
  onOpenChange(open: boolean): void;
  onSaved(): void;
}

export function EditUnitDialog({ productId, unit, units, inUse, onOpenChange, onSaved }: EditUnitDialogProps) {
  const t = useLookup();
  const k = (key: string, args?: Record<string, unknown>) => t(`inventory.product.units.${key}`, args);
  const runApproved = useApproved();
  const checkSize = useUnitSizeCheck();
  const smaller = largestFirst(units).filter((u) => u.factor < unit.factor);
  const start = defaultHolder(unit, units);
  const [name, setName] = useState(unit.name);
  const [holderId, setHolderId] = useState(start?.id ?? '');
  const [count, setCount] = useState(start !== undefined ? String(unit.factor / start.factor) : '');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sizeLocked = unit.isBase || inUse;
  const holder = smaller.find((u) => u.id === holderId);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    let factor: number | undefined;
    if (!sizeLocked && holder !== undefined) {
      const checked = checkSize(count, holder, units, unit.id);
      if ('message' in checked) {
        setMessage(checked.message);
        return;
      }
      if (checked.factor !== unit.factor) factor = checked.factor;
    }
    setBusy(true);
    setMessage(null);
    try {
      const done = await runApproved('catalog.unit_updated', { productId, unit: unit.name }, (owner) =>
        updateUnit(requireDomainContext(), owner, unit.id, { name, canSell: unit.canSell, canBuy: unit.canBuy, factor }),
      );
      if (done !== null) {
        onSaved();
        onOpenChange(false);
      }
    } catch (error) {
      setMessage(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogPanel open onOpenChange={(open) => !busy && onOpenChange(open)} title={k('editTitle', { unit: unit.name })}>
      <form onSubmit={(event) => void submit(event)} noValidate className="flex flex-col gap-3">
        <Field id="unit-edit-name" label={k('unitName')}>
          <TextInput id="unit-edit-name" value={name} disabled={busy} onChange={(e) => setName(e.target.value)} />
        </Field>
        {!unit.isBase ? (
          <div className="flex items-end gap-2">
            <Field id="unit-edit-count" label={k('holds')}>
              <TextInput id="unit-edit-count" inputMode="numeric" className="w-24" value={count} disabled={busy || sizeLocked} onChange={(e) => setCount(e.target.value)} />
            </Field>
            <Field id="unit-edit-holder" label={k('of')} className="flex-1">
              <SelectBox id="unit-edit-holder" value={holderId} disabled={busy || sizeLocked} onChange={(e) => setHolderId(e.target.value)}>
                {smaller.map((u) => (
                  <option key={u.id} value={u.id}>
                    {u.name}
                  </option>
                ))}
              </SelectBox>
            </Field>
          </div>
        ) : null}
        {inUse && !unit.isBase ? <p className="text-xs text-muted">{k('countLocked')}</p> : null}
        <FormError text={message} />
        <DialogActions>
          <Button variant="secondary" disabled={busy} onClick={() => onOpenChange(false)}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" loading={busy}>
            {t('common.save')}
          </Button>
        </DialogActions>
      </form>
    </DialogPanel>
  );
}
