// The updates card as a pure state machine: what a check answered, and how far an installation
// got. The card feeds it the updater's answers; nothing here talks to the native side.
import type { UpdateOffer } from '../../data';

/** One event of a download: the total when it starts (may be missing), then each chunk. */
export type DownloadEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number };

/** Why an offered version may not be installed here. */
export interface BlockReason {
  kind: 'notMainVersion';
  mainVersion: string;
}

export type UpdatesState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'current' }
  | { status: 'notConfigured' }
  | { status: 'error'; failure: unknown }
  | { status: 'available'; update: UpdateOffer; block: BlockReason | null }
  /** `percent` is null while the total is unknown ("Installing…"). */
  | { status: 'installing'; percent: number | null; total: number; received: number };

export type UpdatesAction =
  | { type: 'checkStarted' }
  | { type: 'checkAnswered'; update: UpdateOffer | null; mainVersion?: string }
  | { type: 'checkFailed'; failure: unknown }
  | { type: 'installStarted' }
  | { type: 'download'; event: DownloadEvent }
  | { type: 'installFailed'; failure: unknown };

export const IDLE: UpdatesState = { status: 'idle' };

function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

/**
 * True when the failure says this build registered no updater: the shell then answers that the
 * plug-in is not found, or that its calls are not allowed.
 */
export function isUpdaterMissing(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  return text.includes('plugin updater not found') || /updater\S* not allowed/.test(text);
}

/** The offered version may be installed here unless this is a counter whose main PC runs another. */
export function blockReason(update: UpdateOffer, mainVersion: string | undefined): BlockReason | null {
  if (mainVersion === undefined || update.version === mainVersion) return null;
  return { kind: 'notMainVersion', mainVersion };
}

export function downloadPercent(received: number, total: number): number | null {
  if (total <= 0) return null;
  return Math.min(100, Math.round((received / total) * 100));
}

export function updatesReducer(state: UpdatesState, action: UpdatesAction): UpdatesState {
  const installing = state.status === 'installing';
  switch (action.type) {
    case 'checkStarted':
      // A check never interrupts an installation.
      return installing ? state : { status: 'checking' };
    case 'checkAnswered':
      if (state.status !== 'checking') return state;
      if (action.update === null) return { status: 'current' };
      return { status: 'available', update: action.update, block: blockReason(action.update, action.mainVersion) };
    case 'checkFailed':
      if (state.status !== 'checking') return state;
      return isUpdaterMissing(action.failure) ? { status: 'notConfigured' } : { status: 'error', failure: action.failure };
    case 'installStarted':
      if (state.status !== 'available' || state.block !== null) return state;
      return { status: 'installing', percent: null, total: 0, received: 0 };
    case 'download': {
      if (state.status !== 'installing') return state;
      const { event } = action;
      if (event.event === 'Started') {
        const total = event.contentLength ?? 0;
        return { ...state, total, percent: downloadPercent(state.received, total) };
      }
      const received = state.received + event.chunkLength;
      return { ...state, received, percent: downloadPercent(received, state.total) };
    }
    case 'installFailed':
      return installing ? { status: 'error', failure: action.failure } : state;
  }
}
