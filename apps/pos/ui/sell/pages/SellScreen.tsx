// "/app/sell": the shift gate, and behind it the selling screen with the "Close shift" button
// of its top bar. The router loads this file on first use and hands in the live sales button.
import type { ReactNode } from 'react';

import { useAppStore } from '../../kit/store/app_store';
import { SellingScreen } from '../screen/SellingScreen';
import { ShiftGate } from './ShiftGate';

export interface SellScreenProps {
  /** "Live sales screen", or null where the user may not open it. */
  liveSalesButton?: ReactNode;
}

export function SellScreen({ liveSalesButton = null }: SellScreenProps) {
  const session = useAppStore((s) => s.session);
  return (
    <ShiftGate>
      {(_shift, closeShiftButton) =>
        session === null ? null : <SellingScreen key={session.id} user={session} liveSalesButton={liveSalesButton} closeShiftButton={closeShiftButton} />
      }
    </ShiftGate>
  );
}
