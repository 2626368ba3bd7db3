// The route component of "/setup" and "/setup/$step": the wizard's frame around the step the
// address names (the owner step when it names none).
import type { ReactNode } from 'react';

import type { SetupPosition, SetupStep } from '../../setup';
import { CloudStep } from './CloudStep';
import { OpeningStockStep } from './OpeningStockStep';
import { OwnerStep } from './OwnerStep';
import { PaymentsStep } from './PaymentsStep';
import { PreferencesStep } from './PreferencesStep';
import { PrinterStep } from './PrinterStep';
import { RecoveryStep } from './RecoveryStep';
import { SetupLayout } from './SetupLayout';
import { StoreStep } from './StoreStep';
import { stepOfSlug } from './setup_guard';

function stepView(step: SetupStep, position: SetupPosition): ReactNode {
  switch (step) {
    case 'owner':
      return <OwnerStep />;
    case 'recovery':
      return <RecoveryStep position={position} />;
    case 'store':
      return <StoreStep />;
    case 'printer':
      return <PrinterStep />;
    case 'payments':
      return <PaymentsStep />;
    case 'preferences':
      return <PreferencesStep />;
    case 'opening_stock':
      return <OpeningStockStep />;
    case 'cloud':
      return <CloudStep />;
  }
}

/** step: the path segment after "/setup/" (undefined on "/setup" itself). */
export function SetupScreen({ step }: { step: string | undefined }) {
  const current = stepOfSlug(step);
  return <SetupLayout current={current}>{(position) => stepView(current, position)}</SetupLayout>;
}
