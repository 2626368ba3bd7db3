// The page's one door to the native side: invokeNative(command, args). Inside the window the
// shell's message handler answers; in the serve host it is POST /ipc/<command> with the run's
// token. Either way the answer is {"ok": value} or {"err": value}, and a failure rejects with
// exactly `value`: a plain text for argument errors, or the {code, message} object.
import { argumentsBody } from './arguments_body';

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

export function httpTransport(token: string, fetchImpl: typeof fetch = fetch): Transport {
  return async (command, args) => {
    const res = await fetchImpl(`/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': token },
      body: argumentsBody(args),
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
