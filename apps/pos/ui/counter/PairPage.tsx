// "/pair": where a new PC becomes a counter, and a counter that lost its pairing pairs again. A
// counter that works, or that is stopped for a reason pairing cannot cure, is sent back to the
// start; so is a page opened here before it started (a reload), which does not know yet what
// this PC is.
import { useEffect } from 'react';

import { REPAIR_LAN_CODES } from '../kit/store/lan_codes';
import { useAppStore } from '../kit/store/app_store';
import { CreditLine } from '../kit/contact/CreditLine';
import { LogoLockup } from '../kit/ui/Logo';
import { PairForm } from './PairForm';

export interface PairPageProps {
  /** Goes to a route in place of this one. */
  navigate(to: string): void;
}

export function PairPage({ navigate }: PairPageProps) {
  const started = useAppStore((s) => s.appInfo !== null);
  const lanMode = useAppStore((s) => s.lanMode);
  const problem = useAppStore((s) => s.counterProblem);
  const blocked = problem !== null && REPAIR_LAN_CODES.has(problem.code);
  const allowed = started && (lanMode !== 'counter' || blocked);

  useEffect(() => {
    if (!allowed) navigate('/');
  }, [allowed, navigate]);
  if (!allowed) return null;

  const counter = lanMode === 'counter';
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-bg p-6">
      <LogoLockup />
      <PairForm forgetFirst={counter} onBack={counter ? undefined : () => navigate('/start')} onContinue={() => navigate('/')} />
      <CreditLine />
    </main>
  );
}
