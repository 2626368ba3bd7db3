// The fiscal reads the banner and the tax page keep fresh: the queue's counts, the fiscal
// connection and what holds the sender back every 30 s, the fiscal settings when the context or
// the data version changes (so switching reporting on or off shows in the shell's banner at
// once). A failed read keeps the last value, and an answer that arrives after a newer ask or
// after the component went away is dropped. Each hook's timer and listener go with its component.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useAppStore } from '../kit/store/app_store';
import { useDataVersion } from '../kit/store/hooks';
import { readFiscalConnection, type FiscalConnection } from './fiscal_connection';
import { countFiscalSubmissions, FISCAL_POLL_MS, type FiscalCounts } from './fiscal_queue';
import { readFiscalSettings, type FiscalSettings } from './fiscal_reads';
import { readFiscalSender, type FiscalSender } from './fiscal_sender';

/** Announced when the tax-authority token changes; the sandbox flag is then read again at once. */
export const FISCAL_TOKEN_CHANGED = 'qiv:fiscal-token-changed';

/** The last answer of `read`, asked by `refresh`; null while `read` is null. */
function useLastAnswer<T>(read: (() => Promise<T>) | null): { value: T | null; settled: boolean; refresh(): void } {
  const [value, setValue] = useState<T | null>(null);
  // An answer or a failure came back since `read` was last null.
  const [settled, setSettled] = useState(false);
  const latest = useRef(0);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (read !== null) return;
    latest.current += 1;
    setValue(null);
    setSettled(false);
  }, [read]);

  const refresh = useCallback(() => {
    if (read === null) return;
    const ask = ++latest.current;
    read().then(
      (answer) => {
        if (mounted.current && ask === latest.current) {
          setValue(answer);
          setSettled(true);
        }
      },
      () => {
        // The last value stands until a read succeeds.
        if (mounted.current && ask === latest.current) setSettled(true);
      },
    );
  }, [read]);

  return { value, settled, refresh };
}

/** Calls `refresh` now and every 30 s while `active`. */
function usePolling(refresh: () => void, active: boolean): void {
  useEffect(() => {
    if (!active) return;
    refresh();
    const timer = setInterval(refresh, FISCAL_POLL_MS);
    return () => clearInterval(timer);
  }, [refresh, active]);
}

export interface FiscalCountsPoll {
  /** Null without a domain context, and before the first answer. */
  counts: FiscalCounts | null;
  refresh(): void;
}

export function useFiscalCounts(): FiscalCountsPoll {
  const ctx = useAppStore((s) => s.ctx);
  const read = useMemo(() => (ctx === null ? null : () => countFiscalSubmissions(ctx)), [ctx]);
  const { value, refresh } = useLastAnswer(read);
  usePolling(refresh, read !== null);
  return { counts: value, refresh };
}

export interface FiscalSettingsRead {
  settings: FiscalSettings | null;
  /** A read has answered or failed: a null `settings` is then not "still loading". */
  settled: boolean;
  refresh(): void;
}

export function useFiscalSettings(): FiscalSettingsRead {
  const ctx = useAppStore((s) => s.ctx);
  const version = useDataVersion();
  const read = useMemo(() => (ctx === null ? null : () => readFiscalSettings(ctx)), [ctx]);
  const { value, settled, refresh } = useLastAnswer(read);
  useEffect(refresh, [refresh, version]);
  return { settings: value, settled, refresh };
}

/** The fiscal connection, asked now and every 30 s; null until the first answer. */
export function useFiscalConnection({ onTokenChange = false }: { onTokenChange?: boolean } = {}): FiscalConnection | null {
  const { value, refresh } = useLastAnswer(readConnection);
  usePolling(refresh, true);
  useEffect(() => {
    if (!onTokenChange) return;
    window.addEventListener(FISCAL_TOKEN_CHANGED, refresh);
    return () => window.removeEventListener(FISCAL_TOKEN_CHANGED, refresh);
  }, [onTokenChange, refresh]);
  return value;
}

/** A failed call keeps the last answer rather than reading as "no connection". */
async function readConnection(): Promise<FiscalConnection> {
  const connection = await readFiscalConnection();
  if (connection === null) throw new Error('fiscal_connection failed');
  return connection;
}

/** True only while the connection says the shop reports to the sandbox. */
export function useFiscalSandbox(): boolean {
  return useFiscalConnection({ onTokenChange: true })?.sandbox === true;
}

/** What holds the sender back, asked now and every 30 s; null until the first answer. */
export function useFiscalSender(): FiscalSender | null {
  const { value, refresh } = useLastAnswer(readFiscalSender);
  usePolling(refresh, true);
  return value;
}
