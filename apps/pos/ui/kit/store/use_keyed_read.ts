// A read whose answer belongs to the request that asked for it, for the screens that list rows
// under a filter, a tab, a page or a search. What it gives is always the current key's answer:
// once the key changes, the earlier answer is no longer given (the screen shows its loading
// state) until the new key's comes, so a list never shows another filter's rows. A refresh (the
// data changed, "Try again") reads again under the same key and keeps the answer meanwhile. An
// answer that comes after a newer request is dropped, and the read it belongs to is told through
// its signal, so that it sends none of the reads it has not sent yet (data/abandoned_reads.ts).
import { useCallback, useEffect, useState, type DependencyList } from 'react';

import { errorMessage } from '../../data';
import { useLookup } from '../translate/use_lookup';

export interface KeyedRead<T> {
  /** The current key's answer; null until it comes, never an earlier key's. */
  value: T | null;
  /** Why the latest read failed, until another read starts. */
  loadError: string | null;
  /** The latest read has not answered yet. */
  loading: boolean;
  /** Reads again under the same key. */
  retry(): void;
}

export interface KeyedReadOptions {
  /** Changes that read again but keep the answer shown meanwhile (the data version, say). */
  refresh?: DependencyList;
  /** Quiet time after the last change before the read starts, so typing settles first. */
  delayMs?: number;
}

interface Held<T> {
  /** The last answer that came, with the key it was read for. */
  answer: { key: DependencyList; value: T } | null;
  /** The last read that ended (by its number), and what it failed with. */
  ended: { read: number; failed: boolean; failure: unknown } | null;
}

const sameItems = (a: DependencyList, b: DependencyList) => a.length === b.length && a.every((item, i) => Object.is(item, b[i]));

/**
 * `key` lists everything the answer depends on, compared item by item as hook dependencies are
 * (a filter object goes in as its fields or its JSON text). `read` is taken from the render that
 * started it; its signal is aborted once its answer would be dropped (a newer read, the screen gone).
 */
export function useKeyedRead<T>(read: (signal: AbortSignal) => Promise<T>, key: DependencyList, options: KeyedReadOptions = {}): KeyedRead<T> {
  const { refresh = [], delayMs = 0 } = options;
  const t = useLookup();
  const [asked, setAsked] = useState(0);
  const [held, setHeld] = useState<Held<T>>({ answer: null, ended: null });
  // Every change of the key or the refresh starts read number `started.read`: a key that comes
  // back is read again, and only that read's end stops the loading.
  const run = [...key, ...refresh, asked];
  const [started, setStarted] = useState({ run, read: 0 });
  let current = started.read;
  if (!sameItems(started.run, run)) {
    current += 1;
    setStarted({ run, read: current });
  }

  useEffect(() => {
    let gone = false;
    const abandon = new AbortController();
    const start = () => {
      read(abandon.signal).then(
        (value) => !gone && setHeld({ answer: { key, value }, ended: { read: current, failed: false, failure: null } }),
        (failure: unknown) => !gone && setHeld((h) => ({ answer: h.answer, ended: { read: current, failed: true, failure } })),
      );
    };
    const timer = delayMs > 0 ? setTimeout(start, delayMs) : undefined;
    if (timer === undefined) start();
    return () => {
      gone = true;
      abandon.abort();
      clearTimeout(timer);
    };
    // The read's number stands for the key, the refresh and the read, a new closure every render.
  }, [current]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  const answered = held.answer !== null && sameItems(held.answer.key, key) ? held.answer : null;
  const ended = held.ended !== null && held.ended.read === current ? held.ended : null;
  return {
    value: answered === null ? null : answered.value,
    loadError: ended !== null && ended.failed ? errorMessage(ended.failure, t) : null,
    loading: ended === null,
    retry,
  };
}

/** One failure text and one "Try again" for a screen made of several reads: the first failure, and every read asked again. */
export function joinReads(...reads: readonly KeyedRead<unknown>[]): { loadError: string | null; retry(): void } {
  return {
    loadError: reads.find((read) => read.loadError !== null)?.loadError ?? null,
    retry: () => reads.forEach((read) => read.retry()),
  };
}
