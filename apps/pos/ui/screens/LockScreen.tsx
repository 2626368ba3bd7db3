// "/lock": the signed-in user opens the locked screen again with the PIN; "Switch user" signs
// out instead (no audit row: nothing was done in the user's name).
import { Lock } from 'lucide-react';
import { useEffect } from 'react';

import { errorMessage } from '../data';
import { signInWithPin, PinPrompt, useSecretSubmit } from '../auth';
import { requireDomainContext } from '../kit/store/require_domain_context';
import { appStore, useAppStore } from '../kit/store/app_store';
import { Button } from '../kit/ui/Button';
import { Card, CardContent } from '../kit/ui/Card';
import { useLookup } from '../kit/translate/use_lookup';

export interface LockScreenProps {
  navigate(to: string): void;
  unlockWithPin?: typeof signInWithPin;
}

export function LockScreen({ navigate, unlockWithPin = signInWithPin }: LockScreenProps) {
  const t = useLookup();
  const session = useAppStore((s) => s.session);
  const { pin, setPin, error, busy, submit } = useSecretSubmit(async (value) => {
    if (session === null) return;
    const user = await unlockWithPin(requireDomainContext(), { userId: session.id, pin: value }, 'unlock');
    appStore.getState().unlock(user);
    navigate('/');
  }, (failure) => errorMessage(failure, t));

  useEffect(() => {
    if (session === null) navigate('/login');
  }, [session, navigate]);
  if (session === null) return null;

  return (
    <main className="flex min-h-screen items-center justify-center bg-bg p-6">
      <Card className="w-full max-w-[380px]">
        <CardContent className="flex flex-col items-center gap-4 pt-6 text-center">
          <span className="flex size-11 items-center justify-center rounded-full bg-surface-2 text-ink">
            <Lock size={20} aria-hidden="true" />
          </span>
          <div className="flex flex-col gap-1">
            <h1 className="text-[15px] font-semibold tracking-tight">{t('auth.locked')}</h1>
            <p className="text-muted">
              {session.name} · {t('auth.lockedSubtitle')}
            </p>
          </div>
          <PinPrompt
            label={t('auth.pin')}
            value={pin}
            onChange={setPin}
            onSubmit={(value) => void submit(value)}
            busy={busy}
            error={error}
          />
          <Button
            variant="ghost"
            size="sm"
            disabled={busy}
            onClick={() => {
              appStore.getState().signOut();
              navigate('/login');
            }}
          >
            {t('auth.switchUser')}
          </Button>
        </CardContent>
      </Card>
    </main>
  );
}
