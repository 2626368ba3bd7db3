// "/start": the choice on a PC that has no store yet (set up a store here, or pair this PC as a
// counter), or, on a counter that cannot work, the counter's blocked screen.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';

import { errorMessage } from '../data';
import { setUpStoreHere } from '../boot';
import { screenScript } from '../kit/chunk_reload';
import { useAppStore } from '../kit/store/app_store';
import { Button } from '../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../kit/ui/Card';
import { LogoLockup } from '../kit/ui/Logo';
import { CreditLine } from '../kit/contact/CreditLine';
import { useLookup } from '../kit/translate/use_lookup';

// Only a counter that cannot work shows it: its script (with the pairing screen's, where it
// leads) loads then, not with the page.
const CounterBlockedScreen = lazy(
  screenScript(() => import('../counter/lazy').then((module) => ({ default: module.CounterBlockedScreen }))),
);

export interface StartScreenProps {
  navigate(to: string): void;
}

/** The route component of "/start". */
export function StartScreen({ navigate }: StartScreenProps) {
  const appInfo = useAppStore((s) => s.appInfo);
  const counterProblem = useAppStore((s) => s.counterProblem);
  useEffect(() => {
    if (appInfo === null) navigate('/');
  }, [appInfo, navigate]);
  if (appInfo === null) return null;
  if (counterProblem !== null) {
    return (
      <Suspense fallback={null}>
        <CounterBlockedScreen code={counterProblem.code} message={counterProblem.message} navigate={navigate} />
      </Suspense>
    );
  }
  return <FirstRunScreen navigate={navigate} />;
}

export function FirstRunScreen({ navigate }: StartScreenProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const running = useRef(false);

  const setUpHere = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await setUpStoreHere();
      navigate('/');
    } catch (error) {
      setFailure(error);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-bg p-6">
      <LogoLockup />
      <Card className="w-full max-w-[460px]">
        <CardHeader>
          <CardTitle>{t('firstRun.title')}</CardTitle>
          <CardDescription>{t('firstRun.subtitle')}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex flex-col gap-1.5">
            <Button size="lg" loading={busy} onClick={() => void setUpHere()}>
              {t('firstRun.setUpStore')}
            </Button>
            <p className="text-xs text-muted">{t('firstRun.setUpStoreHint')}</p>
          </div>
          <div className="flex flex-col gap-1.5">
            <Button size="lg" variant="secondary" disabled={busy} onClick={() => navigate('/pair')}>
              {t('firstRun.pairCounter')}
            </Button>
            <p className="text-xs text-muted">{t('firstRun.pairCounterHint')}</p>
          </div>
          {failure !== null ? (
            <p role="alert" className="text-xs text-danger">
              {errorMessage(failure, t)}
            </p>
          ) : null}
        </CardContent>
      </Card>
      <CreditLine />
    </main>
  );
}
