// The shift gate's knowledge of the signed-in user's shift: unknown until loaded, then none,
// open on this PC, or open on another PC (with that PC's name when known). It loads while the
// main PC is reachable, again on request, and takes what opening or closing a shift answers.
import { useCallback, useEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useMainReachable } from '../../kit/store/hooks';
import { findOpenShift, type Shift } from '../shifts/shift_reads';
import { isShiftOnThisDevice, shiftDeviceName } from '../shifts/shift_device';

export type ShiftGateState =
  | { kind: 'unknown' }
  | { kind: 'failed'; error: unknown }
  | { kind: 'none' }
  | { kind: 'open'; shift: Shift }
  | { kind: 'elsewhere'; shift: Shift; deviceName: string | null };

export interface ShiftGate {
  state: ShiftGateState;
  checking: boolean;
  checkAgain(): void;
  opened(shift: Shift): void;
  closed(): void;
}

export function useShiftGate(userId: string, enabled: boolean): ShiftGate {
  const reachable = useMainReachable();
  const [state, setState] = useState<ShiftGateState>({ kind: 'unknown' });
  const [checking, setChecking] = useState(false);
  // Only the newest load may answer: an older one that ends late would show a stale shift.
  const latest = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++latest.current;
    setChecking(true);
    let next: ShiftGateState;
    try {
      const ctx = requireDomainContext();
      const shift = await findOpenShift(ctx, userId);
      if (shift === null) next = { kind: 'none' };
      else if (isShiftOnThisDevice(ctx, shift)) next = { kind: 'open', shift };
      else next = { kind: 'elsewhere', shift, deviceName: await shiftDeviceName(ctx, shift) };
    } catch (error) {
      next = { kind: 'failed', error };
    }
    if (ticket !== latest.current) return;
    setState(next);
    setChecking(false);
  }, [userId]);

  useEffect(() => {
    if (enabled && reachable) void load();
  }, [enabled, reachable, load]);

  const opened = useCallback((shift: Shift) => {
    latest.current += 1;
    setChecking(false);
    setState({ kind: 'open', shift });
  }, []);
  const closed = useCallback(() => {
    latest.current += 1;
    setChecking(false);
    setState({ kind: 'none' });
  }, []);
  const checkAgain = useCallback(() => void load(), [load]);

  return { state, checking, checkAgain, opened, closed };
}
