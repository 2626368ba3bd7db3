// The shop's details as its receipts print them, with a live receipt preview beside the fields.
// The settings page and the set-up wizard's store step both use it; it reads the context and
// the session from the AppStore, so a caller only chooses its labels and extra buttons.
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { ImageUpload } from '../../kit/ui/ImageUpload';
import { TextArea, TextInput } from '../../kit/ui/TextInput';
import { loadStoreSettings, type StoreSettings } from '../../kit/store/store_settings';
import { saveStoreDetails } from '../settings_services';
import { placeFailure } from '../../kit/forms/form_failure';
import { logoFileProblem, readAsDataAddress } from './logo_file';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { ReceiptPreview, type ReceiptPreviewValues } from './ReceiptPreview';
import { requireSignedIn } from '../../kit/forms/signed_in';

export interface StoreDetailsFormProps {
  /** The submit button's label ("Save" on the settings page, "Continue" in the wizard). */
  submitLabel: string;
  /** Called after a successful save, with the settings read back already in the AppStore. */
  onSaved?(): void | Promise<void>;
  /** Extra buttons shown beside the submit button (the wizard's "Back"). */
  actions?: ReactNode;
}

type Values = ReceiptPreviewValues;
type TextKey = Exclude<keyof Values, 'logo'>;

const FIELDS: readonly (keyof Values)[] = ['storeName', 'drugLicenseNo', 'address', 'phone', 'ntn', 'strn', 'logo', 'receiptFooter'];

function startingValues(s: StoreSettings): Values {
  return {
    storeName: s.storeName ?? '',
    drugLicenseNo: s.drugLicenseNo ?? '',
    address: s.address ?? '',
    phone: s.phone ?? '',
    ntn: s.ntn ?? '',
    strn: s.strn ?? '',
    logo: s.logo ?? null,
    receiptFooter: s.receiptFooter ?? '',
  };
}

export function StoreDetailsForm({ submitLabel, onSaved, actions }: StoreDetailsFormProps) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const [values, setValues] = useState<Values | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    loadStoreSettings(ctx).then(
      (s) => !gone && setValues(startingValues(s)),
      (e: unknown) => !gone && setLoadError(errorMessage(e, t)),
    );
    return () => {
      gone = true;
    };
  }, [ctx, t]);

  if (loadError !== null) return <FormError text={loadError} />;
  if (values === null) return <LoadingLine />;

  const setField = (key: keyof Values, value: string | null) => {
    setValues((v) => (v === null ? v : { ...v, [key]: value }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  };

  const chooseLogo = (file: File) => {
    const problem = logoFileProblem(file);
    if (problem !== null) {
      setFieldErrors((e) => ({ ...e, logo: t(problem) }));
      return;
    }
    readAsDataAddress(file).then(
      (address) => setField('logo', address),
      (e: unknown) => setFieldErrors((errs) => ({ ...errs, logo: errorMessage(e, t) })),
    );
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setFormError(null);
    setFieldErrors({});
    setSaving(true);
    try {
      const { ctx: signedCtx, user } = requireSignedIn();
      const saved = await saveStoreDetails(signedCtx, user, values);
      appStore.getState().setStore(saved);
      setValues(startingValues(saved));
      await onSaved?.();
    } catch (error) {
      const placed = placeFailure(error, FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setSaving(false);
    }
  };

  const text = (key: TextKey, id: string, label: string, extra: { inputMode?: 'tel'; className?: string } = {}) => (
    <Field id={id} label={label} error={fieldErrors[key]} className={extra.className}>
      <TextInput
        id={id}
        value={values[key]}
        inputMode={extra.inputMode}
        aria-invalid={fieldErrors[key] !== undefined}
        aria-describedby={fieldErrors[key] !== undefined ? fieldErrorId(id) : undefined}
        onChange={(e) => setField(key, e.target.value)}
      />
    </Field>
  );

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-5 lg:flex-row lg:items-start lg:gap-8">
      <div className="flex w-full max-w-[560px] min-w-0 flex-col gap-4">
        {text('storeName', 'store-name', t('setup.store.licensedName'))}
        {text('drugLicenseNo', 'store-licence', t('setup.store.licenceNo'))}
        {text('address', 'store-address', t('setup.store.address'))}
        {text('phone', 'store-phone', t('setup.store.phone'), { inputMode: 'tel' })}
        <div className="grid grid-cols-2 gap-3">
          {text('ntn', 'store-ntn', t('setup.store.ntn'))}
          {text('strn', 'store-strn', t('setup.store.strn'))}
        </div>
        <Field id="store-logo" label={t('setup.store.logo')} error={fieldErrors.logo}>
          <ImageUpload
            id="store-logo"
            value={values.logo}
            onFile={chooseLogo}
            onRemove={() => setField('logo', null)}
            uploadLabel={t('setup.store.uploadLogo')}
            replaceLabel={t('setup.store.replaceLogo')}
            removeLabel={t('setup.store.removeLogo')}
            chooseLabel={t('setup.store.chooseLogo')}
            imageAlt={t('setup.store.logo')}
            hint={t('setup.store.logoHint')}
          />
        </Field>
        <Field id="store-footer" label={t('setup.store.footer')} error={fieldErrors.receiptFooter}>
          <TextArea
            id="store-footer"
            value={values.receiptFooter}
            aria-invalid={fieldErrors.receiptFooter !== undefined}
            onChange={(e) => setField('receiptFooter', e.target.value)}
          />
        </Field>
        <FormError text={formError} />
        <div className="flex items-center justify-end gap-2">
          {actions}
          <Button type="submit" loading={saving}>
            {submitLabel}
          </Button>
        </div>
      </div>
      <section className="flex flex-col gap-2" aria-label={t('setup.store.preview')}>
        <h3 className="text-xs font-medium text-muted">{t('setup.store.preview')}</h3>
        <ReceiptPreview values={values} />
      </section>
    </form>
  );
}
