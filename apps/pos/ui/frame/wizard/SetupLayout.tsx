// The frame of every wizard step: it sends the user where they belong before a step is shown
// (see setup_guard), then draws the rail of steps and "Step N of 8" above the step. The step
// gets the stored position, read for this very showing.
import { Check } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { errorMessage } from '../../data';
import { CreditLine } from '../../kit/contact/CreditLine';
import { useLookup } from '../../kit/translate/use_lookup';
import { storeNameOf } from '../../kit/store/store_name';
import { useAppStore } from '../../kit/store/app_store';
import { cn } from '../../kit/ui/cn';
import { LogoMark, Wordmark } from '../../kit/ui/Logo';
import { Spinner } from '../../kit/ui/Spinner';
import { loadSetupStep, SETUP_STEPS, type SetupPosition, type SetupStep } from '../../setup';
import { redirectBeforeRead, redirectForPosition } from './setup_guard';
import { useSetupNavigate } from './use_setup_navigate';

export interface SetupLayoutProps {
  current: SetupStep;
  /** The step, once the frame has let it be shown. */
  children(position: SetupPosition): ReactNode;
}

interface Admitted {
  step: SetupStep;
  position: SetupPosition;
}

export function SetupLayout({ current, children }: SetupLayoutProps) {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const [admitted, setAdmitted] = useState<Admitted | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const storeName = useAppStore((s) => storeNameOf(s.store));
  // The check runs again when the step, the context or the signed-in user changes, not when
  // anything else re-renders the frame: a new check unmounts the step, and a remounted
  // recovery step would make a new code.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const sessionRef = useRef(session);
  sessionRef.current = session;
  const sessionKey = session === null ? null : `${session.id}:${session.role}`;

  useEffect(() => {
    let stale = false;
    const navigate = navigateRef.current;
    const session = sessionRef.current;
    setAdmitted(null);
    setFailure(null);
    const early = redirectBeforeRead(current, ctx !== null, session);
    if (early !== null || ctx === null) {
      navigate(early ?? '/', { replace: true });
      return;
    }
    loadSetupStep(ctx).then(
      (position) => {
        if (stale) return;
        const target = redirectForPosition(current, position, session);
        if (target !== null) navigate(target, { replace: true });
        else setAdmitted({ step: current, position });
      },
      (error: unknown) => {
        if (!stale) setFailure(error);
      },
    );
    return () => {
      stale = true;
    };
  }, [ctx, current, sessionKey]);

  const index = SETUP_STEPS.indexOf(current);
  return (
    <div className="flex min-h-screen bg-bg">
      <aside className="flex w-64 shrink-0 flex-col gap-6 border-r border-line bg-rail p-5">
        <div className="flex items-center gap-2.5">
          <LogoMark size={28} />
          <div className="flex min-w-0 flex-col leading-tight">
            <Wordmark className="text-[15px]" />
            {storeName !== '' ? <span className="truncate text-xs text-muted">{storeName}</span> : null}
          </div>
        </div>
        <ol className="flex flex-col gap-1">
          {SETUP_STEPS.map((step, i) => (
            <li
              key={step}
              aria-current={i === index ? 'step' : undefined}
              className={cn(
                'flex items-center gap-2.5 rounded-md px-2 py-1.5',
                i === index ? 'bg-surface font-medium text-ink shadow-[0_1px_2px_rgb(0_0_0/0.06)]' : 'text-muted',
              )}
            >
              <span
                className={cn(
                  'flex size-5 shrink-0 items-center justify-center rounded-full border text-[11px]',
                  i < index ? 'border-primary bg-primary text-on-primary' : 'border-line-strong',
                  i === index && 'border-ink',
                )}
              >
                {i < index ? <Check size={12} strokeWidth={3} aria-hidden="true" /> : i + 1}
              </span>
              {t(`setup.steps.${step}`)}
            </li>
          ))}
        </ol>
        <CreditLine className="mt-auto" />
      </aside>
      <main className="flex min-w-0 flex-1 justify-center overflow-y-auto p-8">
        <div className="flex w-full max-w-[720px] flex-col gap-4">
          <p className="text-xs font-medium text-muted">{t('setup.stepOf', { current: index + 1, total: SETUP_STEPS.length })}</p>
          {failure !== null ? (
            <p role="alert" className="text-danger">
              {errorMessage(failure, t)}
            </p>
          ) : admitted?.step === current ? (
            children(admitted.position)
          ) : (
            <Spinner className="text-muted" />
          )}
        </div>
      </main>
    </div>
  );
}
