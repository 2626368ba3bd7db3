// The page's one door to the native side: invokeNative(command, args). Inside the window the
// shell's message handler answers; in the serve host it is POST /ipc/<command> with the run's
// token. Either way the answer is {"ok": value} or {"err": value}, and a failure rejects with
// exactly `value`: a plain text for argument errors, or the {code, message} object.
import { argumentsText } from './arguments_text';

type Envelope = { ok: unknown } | { err: unknown };

interface WebkitBridge {
  messageHandlers?: { qiv?: { postMessage(message: unknown): Promise<unknown> } };
}

const TOKEN_KEY = 'qiv.serveToken';

/** Reads the serve token from the address fragment once and keeps it for this tab only. */
export function readServeToken(win: Pick<Window, 'location' | 'sessionStorage' | 'history'>): string | null {
  const match = /(?:^#|&)token=([0-9a-f]{64})(?:&|$)/.exec(win.location.hash);
  if (match) {
    win.sessionStorage.setItem(TOKEN_KEY, match[1]);
    // The token never stays in the address bar, where it could be copied or logged.
    win.history.replaceState(null, '', win.location.pathname + win.location.search);
    return match[1];
  }
  return win.sessionStorage.getItem(TOKEN_KEY);
}

export function settleEnvelope<T>(envelope: Envelope): T {
  if ('ok' in envelope) return envelope.ok as T;
  throw envelope.err;
}

export type Transport = (command: string, args: Record<string, unknown>) => Promise<Envelope>;

/**
 * A body this long or longer goes as a Blob of its text: Chromium hands a long text body to its
 * network process several times slower than the same bytes in a Blob (the 6 MB body of a large
 * export's save_file: 2.0–4.0 s against 0.65–1.2 s to the same local server, on a busy machine).
 */
const BLOB_BODY_MIN_CHARS = 1 << 20;

export function httpTransport(token: string, fetchImpl: typeof fetch = fetch): Transport {
  return async (command, args) => {
    const text = argumentsText(args);
    const res = await fetchImpl(`/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': token },
      body: text.length >= BLOB_BODY_MIN_CHARS ? new Blob([text]) : text,
    });
    if (!res.ok) throw `native channel refused the call (${res.status})`;
    return (await res.json()) as Envelope;
  };
}

function windowTransport(bridge: WebkitBridge): Transport | null {
  const handler = bridge.messageHandlers?.qiv;
  if (!handler) return null;
  return async (command, args) => (await handler.postMessage({ command, args })) as Envelope;
}

let transport: Transport | null = null;

function currentTransport(): Transport {
  if (transport) return transport;
  const webkit = (globalThis as { webkit?: WebkitBridge }).webkit;
  const fromWindow = webkit ? windowTransport(webkit) : null;
  if (fromWindow) return (transport = fromWindow);
  const token = readServeToken(window);
  if (!token) throw 'the page was opened without its session token';
  return (transport = httpTransport(token));
}

/** Replaces the transport (tests). */
export function setTransport(next: Transport | null): void {
  transport = next;
}

export async function invokeNative<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return settleEnvelope<T>(await currentTransport()(command, args));
}
