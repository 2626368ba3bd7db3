// Writes whose outcome is unknown. On a counter a write plan travels to the main PC; when its
// answer is lost the counter cannot tell whether the plan ran. Screens that take money or move
// stock then keep the write's id, look the document up by it until they know, and reuse the id
// for a retry of the same input. These are the pure pieces; the screen hooks over them are in
// the kit (`useWatchPendingSale`, `useIdempotentId`), which may read the application store.
import { DomainError, isServiceError } from './errors';

const UNKNOWN_OUTCOME_CODES: ReadonlySet<string> = new Set(['LAN_OUTCOME_UNKNOWN', 'LAN_TIMED_OUT']);

/**
 * True when a native failure says the main PC may or may not have applied the write. A
 * DomainError is the page's own refusal, so it never is, whatever its code.
 */
export function isOutcomeUnknown(error: unknown): boolean {
  if (error instanceof DomainError) return false;
  return isServiceError(error) && UNKNOWN_OUTCOME_CODES.has(String(error.code));
}

/** How long after a failed lookup the watcher asks again. */
export const PENDING_RETRY_MS = 3_000;

/** What a pending-write watcher calls: the lookup by the write's id, and what to do with its answer. */
export interface PendingLookup<P, R> {
  /** The saved document, or null (or undefined) when the main PC has none. */
  lookup: (pending: P) => Promise<R | null | undefined>;
  onFound: (result: R, pending: P) => void;
  onNotFound: (pending: P) => void;
}

/** One pending write being looked up; the hook keeps one per screen. */
export interface PendingSaleWatch<P, R> {
  /** The callbacks every later answer goes to, including one already on its way. */
  use(callbacks: PendingLookup<P, R>): void;
  /** A different item or reachability drops the outstanding answer and the retry, then looks up again. */
  update(pending: P | null, reachable: boolean): void;
  /** The screen closed: nothing more is looked up or answered. */
  stop(): void;
}

/**
 * Looks `pending` up while the main PC is reachable: a result goes to `onFound`, none to
 * `onNotFound`, and a failed lookup is tried again PENDING_RETRY_MS later. Nothing happens
 * without a pending item or while the main PC is unreachable.
 */
export function watchPendingSale<P, R>(
  pending: P | null,
  reachable: boolean,
  lookup: PendingLookup<P, R>['lookup'],
  onFound: PendingLookup<P, R>['onFound'],
  onNotFound: PendingLookup<P, R>['onNotFound'],
): PendingSaleWatch<P, R> {
  let callbacks: PendingLookup<P, R> = { lookup, onFound, onNotFound };
  let current = { pending, reachable };
  // Each change starts a new round; an answer or a retry of an older round is ignored.
  let round = 0;
  let retry: ReturnType<typeof setTimeout> | undefined;

  const cancel = () => {
    round += 1;
    if (retry !== undefined) clearTimeout(retry);
    retry = undefined;
  };

  const run = () => {
    const { pending: item, reachable: up } = current;
    if (item === null || !up) return;
    const mine = round;
    let answer: Promise<R | null | undefined>;
    try {
      answer = Promise.resolve(callbacks.lookup(item));
    } catch (error) {
      answer = Promise.reject(error);
    }
    answer.then(
      (result) => {
        if (mine !== round) return;
        if (result === null || result === undefined) callbacks.onNotFound(item);
        else callbacks.onFound(result, item);
      },
      () => {
        if (mine !== round) return;
        retry = setTimeout(() => {
          retry = undefined;
          if (mine === round) run();
        }, PENDING_RETRY_MS);
      },
    );
  };

  run();
  return {
    use(next) {
      callbacks = next;
    },
    update(nextPending, nextReachable) {
      if (Object.is(nextPending, current.pending) && nextReachable === current.reachable) return;
      cancel();
      current = { pending: nextPending, reachable: nextReachable };
      run();
    },
    stop() {
      cancel();
      current = { pending: null, reachable: false };
    },
  };
}

/** The id of a write, kept while its input stays the same. */
export interface IdempotentId {
  /** The id kept for `key`; another key gets a new id, which is then the one kept. */
  idFor(key: string): string;
  /** Forgets the kept id: the next write gets a new one. */
  reset(): void;
}

/**
 * Keeps one key and its id. Screens pass as key the JSON text of everything that defines the
 * write, so a retry of the same write reuses its id and any change of the input makes a new one.
 */
export function idempotentIds(newId: () => string): IdempotentId {
  let kept: { key: string; id: string } | null = null;
  return {
    idFor(key) {
      if (kept === null || kept.key !== key) kept = { key, id: newId() };
      return kept.id;
    },
    reset() {
      kept = null;
    },
  };
}
