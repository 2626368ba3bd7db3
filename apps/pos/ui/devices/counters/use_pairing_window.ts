// The "Add a counter" window's life: a code asked for on opening and on "Make a new code", an
// answer that comes after the window closed cancelled at once and one overtaken by a newer
// request dropped, the seconds counted down on the local clock, and the live PCs read every
// 2 seconds while the code is good, so that a new counter closes the window.
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { listDevices } from '../device_list';
import type { DeviceRow } from '../devices';
import { cancelPairingCode, issuePairingCode, type PairingCode } from '../hub_commands';

export const TICK_MS = 1_000;
export const WATCH_MS = 2_000;

export type CodeState = { kind: 'loading' } | { kind: 'failed'; text: string } | { kind: 'shown'; code: PairingCode; known: ReadonlySet<string> };

export interface PairingWindow {
  state: CodeState;
  now: number;
  expired: boolean;
  newCode(): void;
  close(): void;
}

/** `onPaired` gets the first new counter; the window is closed by then. */
export function usePairingWindow(open: boolean, onClose: () => void, onPaired: (device: DeviceRow) => void): PairingWindow {
  const t = useLookup();
  const [state, setState] = useState<CodeState>({ kind: 'loading' });
  const [now, setNow] = useState(() => Date.now());
  const isOpen = useRef(false);
  const requests = useRef(0);
  const callbacks = useRef({ onClose, onPaired });
  callbacks.current = { onClose, onPaired };

  const request = useCallback(async () => {
    const mine = ++requests.current;
    setState({ kind: 'loading' });
    try {
      const known = new Set((await listDevices(requireDomainContext())).map((d) => d.id));
      const code = await issuePairingCode();
      if (!isOpen.current) {
        await cancelPairingCode();
        return;
      }
      if (mine !== requests.current) return;
      setNow(Date.now());
      setState({ kind: 'shown', code, known });
    } catch (failure) {
      if (isOpen.current && mine === requests.current) setState({ kind: 'failed', text: errorMessage(failure, t) });
    }
  }, [t]);

  const close = useCallback(() => {
    isOpen.current = false;
    requests.current += 1;
    void cancelPairingCode();
    callbacks.current.onClose();
  }, []);

  useEffect(() => {
    if (!open) return;
    isOpen.current = true;
    void request();
  }, [open, request]);

  const shown = state.kind === 'shown' ? state : null;
  const expired = shown !== null && now >= shown.code.expiresAt;

  const live = open && shown !== null && !expired;
  useEffect(() => {
    if (!live) return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [live]);

  useEffect(() => {
    if (!live || shown === null) return;
    let reading = false;
    const timer = setInterval(() => {
      if (reading) return;
      reading = true;
      listDevices(requireDomainContext())
        .then((devices) => {
          const added = devices.find((d) => d.kind === 'counter' && !shown.known.has(d.id));
          if (added === undefined || !isOpen.current) return;
          close();
          callbacks.current.onPaired(added);
        })
        // A failed read is tried again on the next round.
        .catch(() => undefined)
        .finally(() => {
          reading = false;
        });
    }, WATCH_MS);
    return () => clearInterval(timer);
  }, [live, shown, close]);

  return { state, now, expired, newCode: () => void request(), close };
}
