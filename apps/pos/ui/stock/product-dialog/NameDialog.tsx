// The one small dialog that names a new manufacturer, category or salt. The name is checked as
// the list's own rule checks it (2 to 80 characters) before the approval is asked; the created
// row goes back to the caller, which selects it.
import { useState, type FormEvent } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { referenceNameInput } from '../products/product_inputs';
import { createCategory, createGeneric, createManufacturer, type ReferenceRow } from '../products/reference_lists';
import { useApproved } from './use_approved';

export type NameKind = 'manufacturer' | 'category' | 'salt';

const CREATE: Record<NameKind, { action: string; create(ctx: DomainContext, owner: SessionUser, input: { name: string }): Promise<ReferenceRow> }> = {
  manufacturer: { action: 'catalog.manufacturer_created', create: createManufacturer },
  category: { action: 'catalog.category_created', create: createCategory },
  salt: { action: 'catalog.generic_created', create: createGeneric },
};

export interface NameDialogProps {
  kind: NameKind;
  initialName?: string;
  onOpenChange(open: boolean): void;
  onCreated(row: ReferenceRow): void;
}

export function NameDialog({ kind, initialName = '', onOpenChange, onCreated }: NameDialogProps) {
  const t = useLookup();
  const runApproved = useApproved();
  const [name, setName] = useState(initialName);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const id = `name-dialog-${kind}`;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const checked = referenceNameInput.safeParse({ name });
    if (!checked.success) {
      setError(checked.error.issues[0]?.message ?? null);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const done = await runApproved(CREATE[kind].action, { name: checked.data.name }, (owner) =>
        CREATE[kind].create(requireDomainContext(), owner, checked.data),
      );
      if (done !== null) {
        onCreated(done.value);
        onOpenChange(false);
      }
    } catch (failure) {
      setError(errorMessage(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogPanel open onOpenChange={(open) => !busy && onOpenChange(open)} title={t(`inventory.product.nameDialog.${kind}`)}>
      <form onSubmit={(event) => void submit(event)} noValidate className="flex flex-col gap-4">
        <Field id={id} label={t('inventory.product.nameDialog.name')} error={error}>
          <TextInput
            id={id}
            autoFocus
            value={name}
            maxLength={80}
            aria-invalid={error !== null}
            aria-describedby={error !== null ? fieldErrorId(id) : undefined}
            onChange={(event) => setName(event.target.value)}
          />
        </Field>
        <DialogActions>
          <Button variant="secondary" disabled={busy} onClick={() => onOpenChange(false)}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" loading={busy}>
            {t('inventory.product.nameDialog.add')}
          </Button>
        </DialogActions>
      </form>
    </DialogPanel>
  );
}
