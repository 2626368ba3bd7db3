// Uncaught page errors go to the native log, one line each: "error" or "unhandled rejection",
// then the error's name, message and stack (or the value as text). Reporting never throws.
import { nativeCommands } from '../../data';

export type ClientErrorKind = 'error' | 'unhandled rejection';

function valueText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

export function clientErrorText(kind: ClientErrorKind, value: unknown): string {
  if (value instanceof Error) return `${kind}: ${value.name}: ${value.message}\n${value.stack ?? ''}`;
  return `${kind}: ${valueText(value)}`;
}

export async function reportClientError(
  kind: ClientErrorKind,
  value: unknown,
  log: (message: string) => Promise<unknown> = nativeCommands.logClientError,
): Promise<void> {
  try {
    await log(clientErrorText(kind, value));
  } catch {
    // Nowhere left to report to.
  }
}

/** Listens for the window's uncaught errors and rejections; answers the function that stops it. */
export function listenForClientErrors(target: Window): () => void {
  const onError = (event: ErrorEvent) => void reportClientError('error', event.error ?? event.message);
  const onRejection = (event: PromiseRejectionEvent) => void reportClientError('unhandled rejection', event.reason);
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
