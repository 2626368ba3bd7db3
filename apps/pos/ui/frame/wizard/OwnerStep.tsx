// "/setup/owner": the store's first owner. The form is checked here first; the owner is then
// created, signed in, and taken to the recovery code. A shop moving from another computer
// restores that computer's backup, or the store's copy in the cloud, here instead; no owner
// exists yet to approve it.
import { CloudDownload } from 'lucide-react';
import { useState } from 'react';

import { DomainError, DomainErrorCode, errorMessage, fieldError, HIGHLIGHTED_FIELDS_MESSAGE } from '../../data';
import { RestoreBackupDialog } from '../../backup';
import { CloudRestoreDialog } from '../../cloud';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { PinInput } from '../../kit/ui/PinInput';
import { TextInput } from '../../kit/ui/TextInput';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { createOwner } from '../../users/lazy';
import { checkOwnerForm, type OwnerFormValues } from './owner_form';
import { useSetupNavigate } from './use_setup_navigate';

const EMPTY: OwnerFormValues = { name: '', username: '', password: '', confirmPassword: '', pin: '', confirmPin: '' };

const FIELDS = ['name', 'username', 'password', 'confirmPassword', 'pin', 'confirmPin'] as const;

export function OwnerStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const [values, setValues] = useState<OwnerFormValues>(EMPTY);
  const action = useStepAction();
  const [restoring, setRestoring] = useState(false);
  const [restoringCloud, setRestoringCloud] = useState(false);
  const set = (field: keyof OwnerFormValues) => (value: string) => setValues((v) => ({ ...v, [field]: value }));

  const submit = () =>
    action.run(async () => {
      const fieldErrors = checkOwnerForm(values, {
        passwordMismatch: t('setup.owner.passwordMismatch'),
        pinMismatch: t('setup.owner.pinMismatch'),
      });
      if (Object.keys(fieldErrors).length > 0) {
        throw new DomainError(DomainErrorCode.VALIDATION, HIGHLIGHTED_FIELDS_MESSAGE, { fieldErrors });
      }
      const { name, username, password, pin } = values;
      const owner = await createOwner(requireDomainContext(), { name, username, password, pin });
      appStore.getState().signIn(owner);
      navigate('/setup/recovery');
    });

  const errors = Object.fromEntries(FIELDS.map((field) => [field, fieldError(action.failure, field)])) as Record<
    (typeof FIELDS)[number],
    string | undefined
  >;
  const onFields = FIELDS.some((field) => errors[field] !== undefined);
  const general = action.failure !== null && !onFields ? errorMessage(action.failure, t) : null;

  return (
    <SetupStepPage
      title={t('setup.owner.title')}
      subtitle={t('setup.owner.subtitle')}
      error={general}
      buttons={
        <Button type="submit" form="setup-owner" loading={action.busy}>
          {t('setup.owner.submit')}
        </Button>
      }
    >
      <Button variant="ghost" className="self-start" onClick={() => setRestoring(true)}>
        {t('backup.welcomeRestore')}
      </Button>
      {restoring ? <RestoreBackupDialog requireOwnerApproval={false} onOpenChange={setRestoring} /> : null}
      <Button variant="ghost" className="-mt-4 self-start" onClick={() => setRestoringCloud(true)}>
        <CloudDownload size={16} aria-hidden="true" />
        {t('cloud.welcomeRestore')}
      </Button>
      {restoringCloud ? <CloudRestoreDialog requireOwnerApproval={false} onOpenChange={setRestoringCloud} /> : null}
      <form
        id="setup-owner"
        noValidate
        className="grid grid-cols-1 gap-4 sm:grid-cols-2"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Field id="owner-name" label={t('setup.owner.name')} error={errors.name} className="sm:col-span-2">
          <TextInput
            id="owner-name"
            autoFocus
            autoComplete="name"
            value={values.name}
            aria-invalid={errors.name !== undefined || undefined}
            onChange={(e) => set('name')(e.target.value)}
          />
        </Field>
        <Field id="owner-username" label={t('setup.owner.username')} error={errors.username} className="sm:col-span-2">
          <TextInput
            id="owner-username"
            autoComplete="username"
            value={values.username}
            aria-invalid={errors.username !== undefined || undefined}
            onChange={(e) => set('username')(e.target.value)}
          />
        </Field>
        <Field id="owner-password" label={t('setup.owner.password')} error={errors.password}>
          <TextInput
            id="owner-password"
            type="password"
            autoComplete="new-password"
            value={values.password}
            aria-invalid={errors.password !== undefined || undefined}
            onChange={(e) => set('password')(e.target.value)}
          />
        </Field>
        <Field id="owner-confirm-password" label={t('setup.owner.confirmPassword')} error={errors.confirmPassword}>
          <TextInput
            id="owner-confirm-password"
            type="password"
            autoComplete="new-password"
            value={values.confirmPassword}
            aria-invalid={errors.confirmPassword !== undefined || undefined}
            onChange={(e) => set('confirmPassword')(e.target.value)}
          />
        </Field>
        <Field id="owner-pin" label={t('setup.owner.pin')} hint={t('setup.owner.pinHint')} error={errors.pin}>
          <PinInput id="owner-pin" label={t('setup.owner.pin')} value={values.pin} onChange={set('pin')} invalid={errors.pin !== undefined} />
        </Field>
        <Field id="owner-confirm-pin" label={t('setup.owner.confirmPin')} error={errors.confirmPin}>
          <PinInput
            id="owner-confirm-pin"
            label={t('setup.owner.confirmPin')}
            value={values.confirmPin}
            onChange={set('confirmPin')}
            invalid={errors.confirmPin !== undefined}
          />
        </Field>
      </form>
    </SetupStepPage>
  );
}
