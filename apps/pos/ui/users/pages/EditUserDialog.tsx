// "Edit {{name}}": the user's name, and a cashier's discount limit. A new limit needs the
// owner's PIN first, since it decides how much a cashier may give away; a cancelled approval
// leaves everything as it was.
import type { FormEvent } from 'react';
import { z } from 'zod';
import { toast } from 'sonner';

import { validateInput } from '../../data';
import { nameRule, useApprovalOrNull, type UserListEntry } from '../../auth';
import { useLookup } from '../../kit/translate/use_lookup';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { TextField } from '../../kit/ui/TextField';
import { updateUser } from '../manage_users';
import { discountLimitRule } from '../user_rules';
import { bpsToPercentText } from './discount_percent';
import { discountBpsFromText } from './percent_field';
import { useDialogForm } from './use_dialog_form';

export interface EditUserDialogProps {
  user: UserListEntry | null;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

const FIELDS = ['name', 'maxDiscountBps'] as const;

// Checked before the approval is asked, so the owner never types a PIN for a change that
// would then be refused.
const editInput = z.object({ name: nameRule, maxDiscountBps: discountLimitRule.optional() });

export function EditUserDialog({ user, onOpenChange, onSaved }: EditUserDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel open={user !== null} onOpenChange={onOpenChange} title={t('settings.users.editTitle', { name: user?.name ?? '' })}>
      {user !== null ? (
        <EditUserForm
          key={user.id}
          user={user}
          onCancel={() => onOpenChange(false)}
          onDone={() => {
            onSaved?.();
            onOpenChange(false);
          }}
        />
      ) : null}
    </DialogPanel>
  );
}

function EditUserForm({ user, onCancel, onDone }: { user: UserListEntry; onCancel(): void; onDone(): void }) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const isCashier = user.role === 'cashier';
  const form = useDialogForm({ name: user.name, maxDiscountBps: bpsToPercentText(user.maxDiscountBps) }, FIELDS);
  const { values, setValue, fieldErrors } = form;

  const save = (e: FormEvent) => {
    e.preventDefault();
    void form.submit(async () => {
      const maxDiscountBps = isCashier ? discountBpsFromText(values.maxDiscountBps) : undefined;
      const input = validateInput(editInput, { name: values.name, maxDiscountBps });
      if (maxDiscountBps !== undefined && maxDiscountBps !== user.maxDiscountBps) {
        const details = { userId: user.id, from: user.maxDiscountBps, to: maxDiscountBps };
        if ((await approve('users.discount_limit_changed', details)) === null) return;
      }
      const { ctx, user: actor } = requireSignedIn();
      await updateUser(ctx, actor, user.id, input);
      toast.success(t('settings.users.saved'));
      onDone();
    });
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-4">
      <TextField id="edit-user-name" label={t('setup.owner.name')} value={values.name} onValue={(v) => setValue('name', v)} error={fieldErrors.name} autoFocus />
      {isCashier ? (
        <TextField
          id="edit-user-discount"
          label={t('settings.users.maxDiscount')}
          hint={t('settings.users.maxDiscountHint')}
          inputMode="decimal"
          value={values.maxDiscountBps}
          onValue={(v) => setValue('maxDiscountBps', v)}
          error={fieldErrors.maxDiscountBps}
        />
      ) : null}
      <FormError text={form.formError} />
      <SaveCancelActions onCancel={onCancel} saving={form.saving} />
    </form>
  );
}
