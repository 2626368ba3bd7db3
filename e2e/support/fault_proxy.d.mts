import type { Host } from '../host-launcher.mjs';

export interface FaultProxyStats {
  accepted: number;
  forwarded: number;
}
export interface FaultProxy {
  port: number;
  /** The address a counter is given to reach the main PC through the proxy. */
  address: string;
  /** Everything passes again: new connections are accepted, no size rule, no delay. */
  pass(): Promise<void>;
  /** Closes the port to new connections; open ones go on. */
  refuse(): Promise<void>;
  /** Resets every open connection. */
  reset(): Promise<void>;
  /** Requests of more than `bytes` pass on and lose their answers (a ping stays smaller). */
  dropAnswersOver(bytes: number): Promise<void>;
  /** Every request passes on `ms` late. */
  delay(ms: number): Promise<void>;
  /** New connections go to the hub at `port` (the main PC restarted elsewhere). */
  repoint(port: number): Promise<void>;
  stats(): Promise<FaultProxyStats>;
  stop(): Promise<{ code: number | null; signal: string | null }>;
  stderr(): string;
}
/** The proxy's executable next to the program under test. */
export function faultProxyExecutable(executable?: string): string;
/** Starts the proxy for a main PC whose hub has served, forwarding to its hub at `upstreamPort`. */
export function startFaultProxy(options: {
  main: Pick<Host, 'dirs' | 'env'>;
  upstreamPort: number;
  executable?: string;
}): Promise<FaultProxy>;
