// The product's salts (`SaltsTab`): the linked ones with their strengths and "Remove", and a form
// linking one of the store's salts (or a new one) with its strength.
import { useState, type FormEvent } from 'react';

import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import type { ProductDetail } from '../products/product_detail';
import { linkGeneric, unlinkGeneric } from '../products/salts';
import { NameDialog } from './NameDialog';
import { useApproved } from './use_approved';
import { useLiveGenerics } from './use_live_generics';

export interface SaltsTabProps {
  detail: ProductDetail;
  onChanged(): void;
}

export function SaltsTab({ detail, onChanged }: SaltsTabProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.salts.${key}`);
  const runApproved = useApproved();
  const { generics, failure, reload } = useLiveGenerics();
  const [genericId, setGenericId] = useState('');
  const [strength, setStrength] = useState('');
  const [naming, setNaming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const productId = detail.product.id;
  const linked = new Set(detail.generics.map((g) => g.genericId));
  const open = generics.filter((g) => !linked.has(g.id));

  const run = async (action: string, change: Parameters<typeof runApproved>[2]) => {
    setBusy(true);
    setMessage(null);
    try {
      const done = await runApproved(action, { productId }, change);
      if (done !== null) {
        setGenericId('');
        setStrength('');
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
    if (genericId === '') {
      setMessage(k('choose'));
      return;
    }
    void run('catalog.generic_linked', (owner) => linkGeneric(requireDomainContext(), owner, productId, { genericId, strength }));
  };

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{k('hint')}</p>
      {detail.generics.length === 0 ? (
        <p className="text-muted">{k('none')}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-line rounded-lg border border-line">
          {detail.generics.map((g) => (
            <li key={g.genericId} className="flex items-center gap-3 px-3 py-2">
              <span className="flex-1">
                {g.name} <span className="text-muted">{g.strength}</span>
              </span>
              <Button
                variant="ghost"
                size="sm"
                disabled={busy}
                onClick={() => {
                  void run('catalog.generic_unlinked', (owner) => unlinkGeneric(requireDomainContext(), owner, productId, g.genericId));
                }}
              >
                {k('remove')}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <form onSubmit={link} noValidate className="flex items-end gap-2">
        <Field id="salt-link" label={k('salt')} className="flex-1">
          <SelectBox id="salt-link" value={genericId} disabled={busy} onChange={(e) => setGenericId(e.target.value)}>
            <option value="">{k('choose')}</option>
            {open.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </SelectBox>
        </Field>
        <Button variant="secondary" disabled={busy} onClick={() => setNaming(true)}>
          {k('newSalt')}
        </Button>
        <Field id="salt-strength" label={k('strength')}>
          <TextInput
            id="salt-strength"
            className="w-32"
            placeholder={detail.product.strength || k('strengthPlaceholder')}
            value={strength}
            disabled={busy}
            onChange={(e) => setStrength(e.target.value)}
          />
        </Field>
        <Button type="submit" loading={busy}>
          {k('link')}
        </Button>
      </form>
      <FormError text={message ?? (failure !== null ? errorMessage(failure, t) : null)} />
      {naming ? (
        <NameDialog
          kind="salt"
          onOpenChange={setNaming}
          onCreated={(row) => {
            reload();
            setGenericId(row.id);
          }}
        />
      ) : null}
    </div>
  );
}
