// The shift gate in front of the selling screen: with shifts off, straight through; otherwise
// nothing until the user's open shift is known, then "Open your shift", "Your shift is on
// another PC", or the selling screen with its shift and the "Close shift" button of its top
// bar. Closing the shift comes back to "Open your shift".
import { useState, type ReactNode } from 'react';

import { errorMessage } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { useLookup } from '../../kit/translate/use_lookup';
import type { Shift } from '../shifts/shift_reads';
import { CloseShiftDialog } from './CloseShiftDialog';
import { OpenShiftScreen } from './OpenShiftScreen';
import { ShiftElsewhereScreen } from './ShiftElsewhereScreen';
import { useShiftGate } from './use_shift_gate';

export interface ShiftGateProps {
  /** The selling screen: its shift (null with shifts off) and the top bar's "Close shift" button (null without a shift). */
  children(shift: Shift | null, closeShiftButton: ReactNode): ReactNode;
}

export function ShiftGate({ children }: ShiftGateProps) {
  const session = useAppStore((s) => s.session);
  if (session === null) return null;
  return <UserShiftGate key={session.id} user={session}>{children}</UserShiftGate>;
}

function UserShiftGate({ user, children }: ShiftGateProps & { user: SessionUser }) {
  const t = useLookup();
  const shiftsOn = useAppStore((s) => s.store?.useShifts ?? true);
  const gate = useShiftGate(user.id, shiftsOn);
  const [closing, setClosing] = useState(false);

  if (!shiftsOn) return children(null, null);
  const { state } = gate;
  switch (state.kind) {
    case 'unknown':
      return null;
    case 'failed':
      return (
        <div className="flex flex-col items-start gap-3 p-6">
          <p role="alert" className="text-danger">
            {errorMessage(state.error, t)}
          </p>
          <Button variant="secondary" loading={gate.checking} onClick={gate.checkAgain}>
            {t('shift.checkAgain')}
          </Button>
        </div>
      );
    case 'none':
      return <OpenShiftScreen user={user} onOpened={gate.opened} />;
    case 'elsewhere':
      return (
        <ShiftElsewhereScreen
          deviceName={state.deviceName}
          openedAt={state.shift.openedAt}
          checking={gate.checking}
          onCheckAgain={gate.checkAgain}
        />
      );
    case 'open':
      return (
        <>
          {children(
            state.shift,
            <Button variant="secondary" onClick={() => setClosing(true)}>
              {t('shift.close.title')}
            </Button>,
          )}
          <CloseShiftDialog
            shift={closing ? state.shift : null}
            onOpenChange={setClosing}
            onClosed={() => {
              setClosing(false);
              gate.closed();
            }}
          />
        </>
      );
  }
}
