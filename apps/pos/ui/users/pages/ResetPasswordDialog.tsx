// "Reset password for {{name}}": a new password and PIN for a user who forgot them. The owner's
// PIN is asked every time, grace or not, since this hands the account to whoever types next.
import type { FormEvent } from 'react';
import { z } from 'zod';
import { toast } from 'sonner';

import { validateInput } from '../../data';
import { newPasswordRule, pinRule, useApprovalOrNull, type UserListEntry } from '../../auth';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { DialogPanel, SaveCancelActions } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { PinInput } from '../../kit/ui/PinInput';
import { TextField } from '../../kit/ui/TextField';
import { resetUserSecrets } from '../manage_users';
import { useDialogForm } from './use_dialog_form';

export interface ResetPasswordDialogProps {
  user: UserListEntry | null;
  onOpenChange(open: boolean): void;
}

const FIELDS = ['password', 'pin'] as const;

const secretsInput = z.object({ password: newPasswordRule, pin: pinRule });

export function ResetPasswordDialog({ user, onOpenChange }: ResetPasswordDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel open={user !== null} onOpenChange={onOpenChange} title={t('settings.users.resetTitle', { name: user?.name ?? '' })}>
      {user !== null ? <ResetPasswordForm key={user.id} user={user} onClose={() => onOpenChange(false)} /> : null}
    </DialogPanel>
  );
}

function ResetPasswordForm({ user, onClose }: { user: UserListEntry; onClose(): void }) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const form = useDialogForm({ password: '', pin: '' }, FIELDS);
  const { values, setValue, fieldErrors } = form;
  // Failures that are not about one of the two fields show under the PIN field.
  const pinError = fieldErrors.pin ?? form.formError ?? undefined;

  const save = (e: FormEvent) => {
    e.preventDefault();
    void form.submit(async () => {
      const input = validateInput(secretsInput, values);
      if ((await approve('users.reset_password', { userId: user.id })) === null) return;
      const { ctx, user: actor } = requireSignedIn();
      await resetUserSecrets(ctx, actor, user.id, input);
      toast.success(t('settings.users.saved'));
      onClose();
    });
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-4">
      <TextField
        id="reset-password"
        label={t('auth.newPassword')}
        hint={t('auth.passwordRule')}
        type="password"
        autoComplete="new-password"
        value={values.password}
        onValue={(v) => setValue('password', v)}
        error={fieldErrors.password}
        autoFocus
      />
      <Field id="reset-pin" label={t('auth.newPin')} error={pinError}>
        <PinInput id="reset-pin" label={t('auth.newPin')} value={values.pin} onChange={(v) => setValue('pin', v)} invalid={fieldErrors.pin !== undefined} />
      </Field>
      <SaveCancelActions onCancel={onClose} saving={form.saving} />
    </form>
  );
}
