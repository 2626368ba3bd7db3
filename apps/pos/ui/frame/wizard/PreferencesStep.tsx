// "/setup/preferences": the few store preferences a new shop chooses first. The form checks
// only that numbers are numbers; the store's preference rules decide the rest when saving.
import { useState } from 'react';

import { DomainError, DomainErrorCode, errorMessage, fieldError, HIGHLIGHTED_FIELDS_MESSAGE, isOnlyFieldError } from '../../data';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { savePreferences } from '../../settings';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { saveSetupStep } from '../../setup/lazy';
import { initialPreferences, invoiceExample, readPreferencesForm, type PreferencesFormValues } from './preferences_form';
import { useSetupNavigate } from './use_setup_navigate';

export function PreferencesStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const store = useAppStore((s) => s.store);
  const ctx = useAppStore((s) => s.ctx);
  const [values, setValues] = useState<PreferencesFormValues>(() => initialPreferences(store));
  const action = useStepAction();
  const set = (field: keyof PreferencesFormValues) => (e: { target: { value: string } }) =>
    setValues((v) => ({ ...v, [field]: e.target.value }));

  const submit = () =>
    action.run(async () => {
      const { ctx, user } = requireSignedIn();
      const read = readPreferencesForm(values);
      if (!read.ok) throw new DomainError(DomainErrorCode.VALIDATION, HIGHLIGHTED_FIELDS_MESSAGE, { fieldErrors: read.fieldErrors });
      await savePreferences(ctx, user, read.value);
      await saveSetupStep(ctx, 'opening_stock');
      appStore.getState().setStore(await loadStoreSettings(ctx));
      navigate('/setup/opening-stock');
    });

  const failure = action.failure;
  // The save checks the tax in basis points; the form's field is in percent, so that text
  // alone goes above the buttons.
  const taxBpsOnly = isOnlyFieldError(failure, 'defaultTaxBps');
  const errors = {
    expiryAlertDays: fieldError(failure, 'expiryAlertDays'),
    defaultTaxPercent: fieldError(failure, 'defaultTaxPercent'),
    invoicePrefix: fieldError(failure, 'invoicePrefix'),
    autoLockMinutes: fieldError(failure, 'autoLockMinutes'),
  };
  const onFields = !taxBpsOnly && Object.values(errors).some((e) => e !== undefined);
  const general = failure !== null && !onFields ? errorMessage(failure, t) : null;
  const year = new Date(ctx?.clock.now() ?? Date.now()).getFullYear();

  return (
    <SetupStepPage
      title={t('setup.preferences.title')}
      subtitle={t('setup.preferences.subtitle')}
      error={general}
      buttons={
        <>
          <Button variant="secondary" disabled={action.busy} onClick={() => navigate('/setup/payments')}>
            {t('common.back')}
          </Button>
          <Button type="submit" form="setup-preferences" loading={action.busy}>
            {t('common.continue')}
          </Button>
        </>
      }
    >
      <form
        id="setup-preferences"
        noValidate
        className="grid max-w-[560px] grid-cols-1 gap-4 sm:grid-cols-2"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Field id="pref-expiry" label={t('setup.preferences.expiryAlertDays')} error={errors.expiryAlertDays}>
          <TextInput
            id="pref-expiry"
            inputMode="numeric"
            value={values.expiryAlertDays}
            aria-invalid={errors.expiryAlertDays !== undefined || undefined}
            onChange={set('expiryAlertDays')}
          />
        </Field>
        <Field id="pref-tax" label={t('setup.preferences.defaultTax')} error={errors.defaultTaxPercent}>
          <TextInput
            id="pref-tax"
            type="number"
            min={0}
            max={100}
            step={0.5}
            value={values.defaultTaxPercent}
            aria-invalid={errors.defaultTaxPercent !== undefined || undefined}
            onChange={set('defaultTaxPercent')}
          />
        </Field>
        <Field
          id="pref-prefix"
          label={t('setup.preferences.invoicePrefix')}
          hint={t('setup.preferences.invoicePreview', { example: invoiceExample(values.invoicePrefix, year) })}
          error={errors.invoicePrefix}
        >
          <TextInput
            id="pref-prefix"
            uppercase
            autoComplete="off"
            value={values.invoicePrefix}
            aria-invalid={errors.invoicePrefix !== undefined || undefined}
            onChange={set('invoicePrefix')}
          />
        </Field>
        <Field id="pref-autolock" label={t('setup.preferences.autoLock')} error={errors.autoLockMinutes}>
          <TextInput
            id="pref-autolock"
            inputMode="numeric"
            value={values.autoLockMinutes}
            aria-invalid={errors.autoLockMinutes !== undefined || undefined}
            onChange={set('autoLockMinutes')}
          />
        </Field>
      </form>
    </SetupStepPage>
  );
}
