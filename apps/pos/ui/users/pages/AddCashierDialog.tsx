// "Add cashier": a new staff account with its own password, PIN and discount limit.
import type { FormEvent } from 'react';
import { toast } from 'sonner';

import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { FormError } from '../../kit/forms/PageStates';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { PinInput } from '../../kit/ui/PinInput';
import { TextField } from '../../kit/ui/TextField';
import { createCashier } from '../create_user';
import { discountBpsFromText } from './percent_field';
import { useDialogForm } from './use_dialog_form';

export interface AddCashierDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Called after the cashier is saved, before the dialog closes. */
  onSaved?(): void;
}

const FIELDS = ['name', 'username', 'password', 'pin', 'maxDiscountBps'] as const;

export function AddCashierDialog({ open, onOpenChange, onSaved }: AddCashierDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel open={open} onOpenChange={onOpenChange} title={t('settings.users.dialogTitle')}>
      {open ? <AddCashierForm onCancel={() => onOpenChange(false)} onDone={() => { onSaved?.(); onOpenChange(false); }} /> : null}
    </DialogPanel>
  );
}

function AddCashierForm({ onCancel, onDone }: { onCancel(): void; onDone(): void }) {
  const t = useLookup();
  const form = useDialogForm({ name: '', username: '', password: '', pin: '', maxDiscountBps: '0' }, FIELDS);
  const { values, setValue, fieldErrors } = form;

  const save = (e: FormEvent) => {
    e.preventDefault();
    void form.submit(async () => {
      const maxDiscountBps = discountBpsFromText(values.maxDiscountBps);
      const { ctx, user } = requireSignedIn();
      await createCashier(ctx, user, { ...values, maxDiscountBps });
      toast.success(t('settings.users.saved'));
      onDone();
    });
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-4">
      <TextField id="cashier-name" label={t('setup.owner.name')} value={values.name} onValue={(v) => setValue('name', v)} error={fieldErrors.name} autoFocus />
      <TextField
        id="cashier-username"
        label={t('setup.owner.username')}
        value={values.username}
        onValue={(v) => setValue('username', v)}
        error={fieldErrors.username}
        autoComplete="off"
      />
      <TextField
        id="cashier-password"
        label={t('setup.owner.password')}
        type="password"
        autoComplete="new-password"
        value={values.password}
        onValue={(v) => setValue('password', v)}
        error={fieldErrors.password}
      />
      <Field id="cashier-pin" label={t('setup.owner.pin')} error={fieldErrors.pin}>
        <PinInput id="cashier-pin" label={t('setup.owner.pin')} value={values.pin} onChange={(v) => setValue('pin', v)} invalid={fieldErrors.pin !== undefined} />
      </Field>
      <TextField
        id="cashier-discount"
        label={t('settings.users.maxDiscount')}
        hint={t('settings.users.maxDiscountHint')}
        inputMode="decimal"
        value={values.maxDiscountBps}
        onValue={(v) => setValue('maxDiscountBps', v)}
        error={fieldErrors.maxDiscountBps}
      />
      <FormError text={form.formError} />
      <SaveCancelActions onCancel={onCancel} saving={form.saving} />
    </form>
  );
}
