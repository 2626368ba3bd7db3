// Adds a unit: the base first when there is none ("Add base unit", factor 1), else a name that
// holds n of an existing unit (the largest by default), with a preview of its size.
import { useState, type FormEvent } from 'react';

import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { addUnit } from '../products/units';
import type { ProductUnit } from '../products/unit_reads';
import { largestFirst, unitPreview } from './unit_rules';
import { useApproved } from './use_approved';
import { useUnitSizeCheck } from './use_unit_size_text';

export function AddUnitForm({ productId, units, onAdded }: { productId: string; units: ProductUnit[]; onAdded(): void }) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.units.${key}`);
  const runApproved = useApproved();
  const checkSize = useUnitSizeCheck();
  const [name, setName] = useState('');
  const [count, setCount] = useState('');
  const [holderId, setHolderId] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const hasBase = units.some((u) => u.isBase);
  const ordered = largestFirst(units);
  const holder = ordered.find((u) => u.id === holderId) ?? ordered[0];

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    let factor = 1;
    if (hasBase && holder !== undefined) {
      const checked = checkSize(count, holder, units);
      if ('message' in checked) {
        setMessage(checked.message);
        return;
      }
      factor = checked.factor;
    }
    setBusy(true);
    setMessage(null);
    try {
      const done = await runApproved('catalog.unit_added', { productId, name: name.trim() }, (owner) =>
        addUnit(requireDomainContext(), owner, productId, { name, factor, isBase: !hasBase }),
      );
      if (done !== null) {
        setName('');
        setCount('');
        onAdded();
      }
    } catch (error) {
      setMessage(errorMessage(error, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={(event) => void submit(event)} noValidate className="flex flex-col gap-2 rounded-lg border border-line p-3">
      {!hasBase ? <p className="text-muted">{k('noBase')}</p> : null}
      <div className="flex flex-wrap items-end gap-2">
        <Field id="unit-new-name" label={k('newName')}>
          <TextInput id="unit-new-name" className="w-40" value={name} disabled={busy} onChange={(e) => setName(e.target.value)} />
        </Field>
        {hasBase && holder !== undefined ? (
          <>
            <Field id="unit-new-count" label={k('holds')}>
              <TextInput id="unit-new-count" inputMode="numeric" className="w-20" value={count} disabled={busy} onChange={(e) => setCount(e.target.value)} />
            </Field>
            <Field id="unit-new-holder" label={k('of')}>
              <SelectBox id="unit-new-holder" value={holder.id} disabled={busy} onChange={(e) => setHolderId(e.target.value)}>
                {ordered.map((u) => (
                  <option key={u.id} value={u.id}>
                    {u.name}
                  </option>
                ))}
              </SelectBox>
            </Field>
          </>
        ) : null}
        <Button type="submit" loading={busy}>
          {hasBase ? k('add') : k('addBase')}
        </Button>
      </div>
      {hasBase && holder !== undefined ? <p className="text-xs text-muted">{unitPreview(name, count, holder, units)}</p> : null}
      <FormError text={message} />
    </form>
  );
}
