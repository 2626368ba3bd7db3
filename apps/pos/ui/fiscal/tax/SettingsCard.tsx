// The receipt and reporting settings: the go-live time, how long a receipt waits for the FBR
// number, and the service-fee line. The form checks what the service checks before asking for
// the owner's approval.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { validateInput } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { placeFailure } from '../../kit/forms/form_failure';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardHeader, CardTitle } from '../../kit/ui/Card';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { TextField } from '../../kit/ui/TextField';
import { useFiscalSettings } from '../fiscal_hooks';
import { fiscalSettingsRules, PRINT_WAIT_RANGE_MESSAGE, type FiscalSettingsInput } from '../fiscal_rules';
import { updateFiscalSettings } from '../fiscal_settings_writes';
import { localMinuteMs, localMinuteText } from './local_minute';

const FORM_FIELDS = ['goLiveAt', 'printWaitSeconds', 'serviceFee'];

interface Values {
  goLive: string;
  printWait: string;
  serviceFee: boolean;
}

/** The form's values as the service takes them; a print wait that is no number is out of range. */
export function settingsInput(values: Values): FiscalSettingsInput {
  return {
    goLiveAt: localMinuteMs(values.goLive),
    printWaitSeconds: values.printWait.trim() === '' ? Number.NaN : Number(values.printWait),
    serviceFee: values.serviceFee,
  };
}

/** The form's own check: the service's rules, with "no number" worded as the range. */
export function settingsFormFailure(input: FiscalSettingsInput): Record<string, string> | null {
  try {
    validateInput(fiscalSettingsRules, input);
    return null;
  } catch (e) {
    const { fieldErrors } = placeFailure(e, FORM_FIELDS, (key) => key);
    if (fieldErrors.printWaitSeconds !== undefined && !Number.isFinite(input.printWaitSeconds)) {
      fieldErrors.printWaitSeconds = PRINT_WAIT_RANGE_MESSAGE;
    }
    return fieldErrors;
  }
}

export function SettingsCard() {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const { settings, refresh } = useFiscalSettings();
  const [values, setValues] = useState<Values>(() => ({ goLive: localMinuteText(Date.now()), printWait: '3', serviceFee: false }));
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // The stored values replace the defaults when they load and whenever they change; a re-read
  // that finds them as they were leaves what is being typed alone.
  const loaded = settings !== null;
  const storedGoLive = settings?.goLiveAt ?? null;
  const storedWait = settings?.printWaitSeconds ?? 3;
  const storedFee = settings?.serviceFee ?? false;
  useEffect(() => {
    if (!loaded) return;
    setValues({ goLive: localMinuteText(storedGoLive ?? Date.now()), printWait: String(storedWait), serviceFee: storedFee });
  }, [loaded, storedGoLive, storedWait, storedFee]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setFormError(null);
    const input = settingsInput(values);
    const failure = settingsFormFailure(input);
    setFieldErrors(failure ?? {});
    if (failure !== null) return;
    setBusy(true);
    try {
      const owner = await requestApproval({ action: 'fiscal.settings_updated' });
      await updateFiscalSettings(requireSignedIn().ctx, owner, input);
      refresh();
      toast.success(t('fiscal.settings.saved'));
    } catch (e) {
      if (isApprovalCancelled(e)) return;
      const placed = placeFailure(e, FORM_FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('fiscal.settings.title')}</CardTitle>
      </CardHeader>
      <CardContent>
        <form onSubmit={(e) => void submit(e)} noValidate className="flex max-w-md flex-col gap-4">
          <TextField
            id="fiscal-settings-go-live"
            type="datetime-local"
            label={t('fiscal.enable.goLive')}
            hint={t('fiscal.enable.goLiveHint')}
            value={values.goLive}
            error={fieldErrors.goLiveAt}
            onValue={(goLive) => setValues((v) => ({ ...v, goLive }))}
          />
          <TextField
            id="fiscal-settings-print-wait"
            type="number"
            min={3}
            max={10}
            step={1}
            inputMode="numeric"
            label={t('fiscal.settings.printWait')}
            hint={t('fiscal.settings.printWaitHint')}
            value={values.printWait}
            error={fieldErrors.printWaitSeconds}
            onValue={(printWait) => setValues((v) => ({ ...v, printWait }))}
          />
          <CheckboxField
            checked={values.serviceFee}
            onCheckedChange={(serviceFee) => setValues((v) => ({ ...v, serviceFee }))}
            label={t('fiscal.settings.serviceFee')}
          />
          <FormError text={formError} />
          <div>
            <Button type="submit" loading={busy}>
              {t('fiscal.settings.save')}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
