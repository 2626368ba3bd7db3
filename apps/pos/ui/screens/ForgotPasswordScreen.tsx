// "/forgot": the owner resets a forgotten password and PIN with the recovery code from setup,
// or with a one-time reset code the maker issues for this PC's Machine ID.
import { useRef, useState } from 'react';

import { errorMessage, fieldError } from '../data';
import { recoveryCodeVerifier, resetCodeVerifier, resetOwnerWithMakerCode, resetOwnerWithRecoveryCode } from '../auth';
import { requireDomainContext } from '../kit/store/require_domain_context';
import { appStore, useAppStore } from '../kit/store/app_store';
import { Button } from '../kit/ui/Button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../kit/ui/Card';
import { Field } from '../kit/ui/Field';
import { PinInput } from '../kit/ui/PinInput';
import { TextInput } from '../kit/ui/TextInput';
import { openWhatsAppChat, type OpenUrl } from '../kit/contact/open_chat';
import { storeNameOf } from '../kit/store/store_name';
import { useLookup } from '../kit/translate/use_lookup';

type Mode = 'recovery' | 'maker';

export interface ForgotPasswordScreenProps {
  navigate(to: string): void;
  /** The shell's opener, for the chat with the maker. */
  openUrl: OpenUrl;
}

export function ForgotPasswordScreen({ navigate, openUrl }: ForgotPasswordScreenProps) {
  const t = useLookup();
  const appInfo = useAppStore((s) => s.appInfo);
  const store = useAppStore((s) => s.store);
  const [mode, setMode] = useState<Mode>('recovery');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [pin, setPin] = useState('');
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const switchMode = () => {
    setMode(mode === 'recovery' ? 'maker' : 'recovery');
    setCode('');
    setFailure(null);
  };

  const reset = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    try {
      const ctx = requireDomainContext();
      const input = { code, password, pin };
      const owner =
        mode === 'recovery'
          ? await resetOwnerWithRecoveryCode(ctx, recoveryCodeVerifier, input)
          : await resetOwnerWithMakerCode(ctx, resetCodeVerifier, input);
      appStore.getState().signIn(owner);
      navigate('/');
    } catch (error) {
      setFailure(error);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const codeError = fieldError(failure, 'code');
  const passwordError = fieldError(failure, 'password');
  const pinError = fieldError(failure, 'pin');
  const generalError =
    failure !== null && codeError === undefined && passwordError === undefined && pinError === undefined
      ? errorMessage(failure, t)
      : undefined;
  const machineId = appInfo?.machineId ?? '';
  const chatText = t('auth.vendorResetMessage', {
    store: storeNameOf(store),
    storeId: store?.storeId ?? appStore.getState().ctx?.storeId ?? '',
    machineId,
  });

  return (
    <main className="flex min-h-screen items-center justify-center bg-bg p-6">
      <Card className="w-full max-w-[460px]">
        <CardHeader>
          <CardTitle>{t('auth.forgotTitle')}</CardTitle>
          <CardDescription>{mode === 'recovery' ? t('auth.forgotSubtitle') : t('auth.vendorResetSubtitle')}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          {mode === 'maker' ? (
            <div className="flex flex-col gap-2 rounded-lg border border-line bg-surface-2 p-3">
              <span className="text-xs font-medium text-muted">{t('auth.machineId')}</span>
              <code className="font-mono text-sm break-all text-ink">{machineId}</code>
              <div className="flex flex-wrap gap-2">
                <Button size="sm" variant="secondary" onClick={() => void navigator.clipboard?.writeText(machineId).catch(() => {})}>
                  {t('auth.copy')}
                </Button>
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={() => void openWhatsAppChat(openUrl, chatText, appInfo?.vendorWhatsapp).catch(() => {})}
                >
                  {t('auth.askKelvo')}
                </Button>
              </div>
            </div>
          ) : null}
          <Field id="reset-code" label={mode === 'recovery' ? t('auth.recoveryCode') : t('auth.vendorResetCode')} error={codeError}>
            <TextInput
              id="reset-code"
              autoFocus
              autoComplete="off"
              className={mode === 'recovery' ? 'uppercase' : undefined}
              value={code}
              aria-invalid={codeError !== undefined || undefined}
              onChange={(e) => setCode(e.target.value)}
            />
          </Field>
          <Field id="reset-password" label={t('auth.newPassword')} hint={t('auth.passwordRule')} error={passwordError}>
            <TextInput
              id="reset-password"
              type="password"
              autoComplete="new-password"
              value={password}
              aria-invalid={passwordError !== undefined || undefined}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          <Field id="reset-pin" label={t('auth.newPin')} error={pinError ?? generalError}>
            <PinInput id="reset-pin" label={t('auth.newPin')} value={pin} onChange={setPin} invalid={pinError !== undefined} />
          </Field>
          <Button variant="ghost" size="sm" className="self-start" onClick={switchMode}>
            {mode === 'recovery' ? t('auth.lostRecoveryCode') : t('auth.haveRecoveryCode')}
          </Button>
        </CardContent>
        <CardFooter>
          <Button variant="secondary" disabled={busy} onClick={() => navigate('/login')}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void reset()}>
            {t('auth.reset')}
          </Button>
        </CardFooter>
      </Card>
    </main>
  );
}
