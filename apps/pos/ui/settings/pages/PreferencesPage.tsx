// Settings > Preferences: the shop's tax default, invoice prefix, screen lock and selling
// switches, then this PC's own start-up switch.
import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { DEFAULT_AUTO_LOCK_MINUTES } from '../../auth';
import { clockNow } from '../../kit/clock/clock_now';
import { parsePercentBps } from '../../kit/format/percent';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent } from '../../kit/ui/Card';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { savePreferences } from '../settings_services';
import { placeFailure } from '../../kit/forms/form_failure';
import { DEFAULT_INVOICE_PREFIX, invoiceExample } from './invoice_example';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { ThisPcBox } from './ThisPcBox';

const DEFAULT_EXPIRY_ALERT_DAYS = 90;
const ON_FORM = ['defaultTaxBps', 'invoicePrefix', 'autoLockMinutes'] as const;
type Switch = 'useShifts' | 'stripFirst' | 'roundTotals';
const SWITCHES: readonly Switch[] = ['useShifts', 'stripFirst', 'roundTotals'];

interface Values {
  tax: string;
  invoicePrefix: string;
  autoLockMinutes: string;
  useShifts: boolean;
  stripFirst: boolean;
  roundTotals: boolean;
}

function storedValues(): Values {
  const s = appStore.getState().store;
  return {
    tax: String((s?.defaultTaxBps ?? 0) / 100),
    invoicePrefix: s?.invoicePrefix || DEFAULT_INVOICE_PREFIX,
    autoLockMinutes: String(s?.autoLockMinutes ?? DEFAULT_AUTO_LOCK_MINUTES),
    useShifts: s?.useShifts ?? true,
    stripFirst: s?.stripFirst ?? false,
    roundTotals: s?.roundTotals ?? false,
  };
}

export function PreferencesPage() {
  const t = useLookup();
  const [values, setValues] = useState<Values>(storedValues);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const year = new Date(clockNow()).getFullYear();

  const set = <K extends keyof Values>(key: K, value: Values[K]) => setValues((v) => ({ ...v, [key]: value }));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setSaving(true);
    setFieldErrors({});
    setFormError(null);
    try {
      const { ctx, user } = requireSignedIn();
      const saved = await savePreferences(ctx, user, {
        // This page does not show the expiry alert days; they are sent back as stored.
        expiryAlertDays: appStore.getState().store?.expiryAlertDays ?? DEFAULT_EXPIRY_ALERT_DAYS,
        // Empty or unreadable goes as not a number, which the rules refuse.
        defaultTaxBps: parsePercentBps(values.tax),
        invoicePrefix: values.invoicePrefix,
        autoLockMinutes: values.autoLockMinutes.trim() === '' ? Number.NaN : Number(values.autoLockMinutes),
        useShifts: values.useShifts,
        stripFirst: values.stripFirst,
        roundTotals: values.roundTotals,
      });
      appStore.getState().setStore(saved);
      setValues((v) => ({ ...v, invoicePrefix: saved.invoicePrefix }));
      toast.success(t('settings.preferences.saved'));
    } catch (error) {
      // The tax rule's message reads as a sentence about the form, so it shows under it.
      const placed = placeFailure(error, ON_FORM, t, ['defaultTaxBps']);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  const invalid = (field: string, id: string) => ({
    'aria-invalid': fieldErrors[field] !== undefined,
    'aria-describedby': fieldErrors[field] !== undefined ? fieldErrorId(id) : undefined,
  });

  return (
    <div className="flex max-w-[640px] flex-col gap-5">
      <PageHeading title={t('settings.preferences.title')} subtitle={t('settings.preferences.subtitle')} />
      <Card>
        <CardContent className="pt-5">
          <form onSubmit={submit} noValidate className="flex flex-col gap-4">
            <div className="grid grid-cols-3 gap-3">
              <Field id="pref-tax" label={t('setup.preferences.defaultTax')}>
                <TextInput
                  id="pref-tax"
                  type="number"
                  step={0.5}
                  min={0}
                  max={100}
                  value={values.tax}
                  onChange={(e) => set('tax', e.target.value)}
                />
              </Field>
              <Field id="pref-prefix" label={t('setup.preferences.invoicePrefix')} error={fieldErrors.invoicePrefix}>
                <TextInput
                  id="pref-prefix"
                  uppercase
                  value={values.invoicePrefix}
                  onChange={(e) => set('invoicePrefix', e.target.value)}
                  {...invalid('invoicePrefix', 'pref-prefix')}
                />
              </Field>
              <Field id="pref-lock" label={t('setup.preferences.autoLock')} error={fieldErrors.autoLockMinutes}>
                <TextInput
                  id="pref-lock"
                  type="number"
                  step={1}
                  min={1}
                  max={60}
                  value={values.autoLockMinutes}
                  onChange={(e) => set('autoLockMinutes', e.target.value)}
                  {...invalid('autoLockMinutes', 'pref-lock')}
                />
              </Field>
            </div>
            <p className="text-muted" data-testid="invoice-example">
              {t('setup.preferences.invoicePreview', { example: invoiceExample(values.invoicePrefix, year) })}
            </p>
            <div className="flex flex-col gap-3 border-t border-line pt-4">
              {SWITCHES.map((key) => (
                <CheckboxField
                  key={key}
                  id={`pref-${key}`}
                  checked={values[key]}
                  onCheckedChange={(v) => set(key, v)}
                  label={t(`settings.preferences.${key}`)}
                  description={t(`settings.preferences.${key}Hint`)}
                />
              ))}
            </div>
            <FormError text={formError} />
            <div className="flex justify-end">
              <Button type="submit" loading={saving}>
                {t('settings.preferences.save')}
              </Button>
            </div>
          </form>
        </CardContent>
      </Card>
      <ThisPcBox />
    </div>
  );
}
