// The pairing form: find or type the main PC's address, check it and compare its fingerprint with
// the one the main PC shows, then send the main PC's code with this counter's name. Once paired,
// the success card takes its place.
import { CheckboxField } from '../kit/ui/CheckboxField';
import { FormError } from '../kit/forms/PageStates';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../kit/ui/Card';
import { cn } from '../kit/ui/cn';
import { Field, fieldErrorId } from '../kit/ui/Field';
import { fieldClass, TextInput } from '../kit/ui/TextInput';
import { FoundMainPcs } from './FoundMainPcs';
import { PAIRING_CODE_MAX_LENGTH } from './pair_form_rules';
import { PairConnected } from './PairConnected';
import { usePairForm, type PairIdentity } from './use_pair_form';

export interface PairFormProps {
  /** This PC is still a counter: its old pairing is forgotten before the new one. */
  forgetFirst: boolean;
  /** Back to the first-run screen; no Back button without it. */
  onBack?: () => void;
  onContinue(): void;
}

const NO_AUTOFILL = { autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off', spellCheck: false } as const;

export function PairForm({ forgetFirst, onBack, onContinue }: PairFormProps) {
  const t = useLookup();
  const form = usePairForm(forgetFirst);
  const { values, fieldErrors, submitting, unlocked } = form;
  if (form.paired !== null) return <PairConnected status={form.paired} onContinue={onContinue} />;

  const describedBy = (id: string, error: string | undefined) => (error !== undefined ? fieldErrorId(id) : undefined);
  return (
    <Card className="w-full max-w-[560px]">
      <form onSubmit={form.submit} noValidate aria-labelledby="pair-title">
        <CardHeader>
          <CardTitle id="pair-title">{t('counters.pair.title')}</CardTitle>
          <CardDescription>{t('counters.pair.subtitle')}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-5">
          <FoundMainPcs found={form.found} address={values.address.trim()} onSearch={() => void form.search()} onPick={form.pickFound} />
          <Field
            id="pair-address"
            label={t('counters.pair.address')}
            hint={fieldErrors.address === undefined ? t('counters.pair.addressHint') : undefined}
            error={fieldErrors.address}
          >
            <div className="flex gap-2">
              <TextInput
                id="pair-address"
                ref={form.inputs.address}
                value={values.address}
                onChange={(e) => form.setField('address', e.target.value)}
                aria-invalid={fieldErrors.address !== undefined}
                aria-describedby={describedBy('pair-address', fieldErrors.address)}
                placeholder="192.168.1.10"
                className="font-mono"
                {...NO_AUTOFILL}
              />
              <Button
                variant="secondary"
                aria-label={t('counters.pair.checkLabel')}
                loading={form.checking}
                disabled={submitting}
                onClick={() => void form.check(values.address)}
              >
                {t('counters.pair.check')}
              </Button>
            </div>
          </Field>
          {form.current !== null ? (
            <FingerprintPanel identity={form.current} confirmed={form.confirmed} onConfirmed={form.setConfirmed} disabled={submitting} />
          ) : null}
          <div className="grid grid-cols-2 gap-3">
            <Field
              id="pair-code"
              label={t('counters.pair.code')}
              hint={!unlocked && fieldErrors.code === undefined ? t('counters.pair.codeLocked') : undefined}
              error={fieldErrors.code}
            >
              {/* Not the kit's numeric filter: a mistyped code is told, not silently changed. */}
              <input
                id="pair-code"
                ref={form.inputs.code}
                value={values.code}
                onChange={(e) => form.setField('code', e.target.value)}
                aria-invalid={fieldErrors.code !== undefined}
                aria-describedby={describedBy('pair-code', fieldErrors.code)}
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={PAIRING_CODE_MAX_LENGTH}
                disabled={!unlocked}
                className={cn(fieldClass, 'h-9 font-mono tracking-widest')}
              />
            </Field>
            <Field id="pair-name" label={t('counters.pair.name')} hint={t('counters.pair.nameHint')} error={fieldErrors.deviceName}>
              <TextInput
                id="pair-name"
                ref={form.inputs.deviceName}
                value={values.deviceName}
                onChange={(e) => form.setField('deviceName', e.target.value)}
                aria-invalid={fieldErrors.deviceName !== undefined}
                aria-describedby={describedBy('pair-name', fieldErrors.deviceName)}
                maxLength={40}
                placeholder={t('counters.pair.namePlaceholder')}
              />
            </Field>
          </div>
          <FormError text={form.generalError} />
        </CardContent>
        <CardFooter className={onBack === undefined ? undefined : 'justify-between'}>
          {onBack !== undefined ? (
            <Button variant="ghost" disabled={submitting} onClick={onBack}>
              {t('counters.pair.back')}
            </Button>
          ) : null}
          <Button type="submit" loading={submitting} disabled={!unlocked}>
            {t('counters.pair.submit')}
          </Button>
        </CardFooter>
      </form>
    </Card>
  );
}

interface FingerprintPanelProps {
  identity: PairIdentity;
  confirmed: boolean;
  onConfirmed(confirmed: boolean): void;
  disabled: boolean;
}

function FingerprintPanel({ identity, confirmed, onConfirmed, disabled }: FingerprintPanelProps) {
  const t = useLookup();
  return (
    <section className="flex flex-col gap-2 rounded-lg border border-line bg-surface-2 p-4" aria-labelledby="pair-fingerprint-title">
      <h2 id="pair-fingerprint-title" className="font-medium">
        {t('counters.pair.fingerprintTitle')}
      </h2>
      <p className="font-mono text-xl font-semibold tracking-wider" data-testid="pair-fingerprint">
        {identity.fingerprint}
      </p>
      <p className="text-muted">{t('counters.pair.fingerprintCompare')}</p>
      <CheckboxField checked={confirmed} onCheckedChange={onConfirmed} disabled={disabled} label={t('counters.pair.fingerprintMatches')} />
      <p className="text-xs text-muted">{t('counters.pair.fingerprintMismatch')}</p>
    </section>
  );
}
