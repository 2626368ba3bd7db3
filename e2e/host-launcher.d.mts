export interface Sandbox {
  root: string;
  data: string;
  home: string;
  config: string;
  state: string;
  xdgData: string;
  runtime: string;
  downloads: string;
  /** The machine facts this sandbox's program reads (its own machine code); absent in a sandbox made before them. */
  machine?: string;
}
export interface NetworkTimeSetting {
  sites: string[];
  timeoutMs: number;
  caFile: string;
}
/** The loopback HTTPS server that stands in for the network-time sites. */
export interface TimeStandIn {
  url: string;
  caFile: string;
  requests(): number;
  networkTimeSetting(): NetworkTimeSetting;
  close(): Promise<void>;
}
export interface HostOptions {
  executable?: string;
  settings?: Record<string, unknown>;
  env?: Record<string, string | undefined>;
  dirs?: Sandbox;
  args?: string[];
  /** false: start no network-time stand-in (default true). */
  timeStandIn?: boolean;
  /** The print scheduler's socket (the private scheduler's); by default one where nothing listens. */
  cupsServer?: string;
  /** Called with the URL of each serve line after the first: the program restarted itself. */
  onServeLine?: (url: string) => void;
}
export interface Host {
  url: string;
  origin: string;
  port: number;
  token: string;
  dirs: Sandbox;
  env: Record<string, string>;
  child: import('node:child_process').ChildProcess;
  exited: Promise<{ code: number | null; signal: string | null }>;
  /** null when started with timeStandIn: false. */
  timeStandIn: TimeStandIn | null;
  call(command: string, args?: unknown, init?: { headers?: Record<string, string> }): Promise<{ status: number; body: any }>;
  invoke<T = unknown>(command: string, args?: unknown): Promise<T>;
  stop(signal?: string): Promise<{ code: number | null; signal: string | null }>;
  cleanup(): void;
  stderr(): string;
}
export const repoRoot: string;
export const defaultExecutable: string;
export const timeStandInCaFile: string;
export function startLoopbackHttps(
  handler: (req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse) => void,
): Promise<{ origin: string; server: import('node:https').Server; close(): Promise<void> }>;
export function startTimeStandIn(): Promise<TimeStandIn>;
export function makeSandbox(root?: string): Sandbox;
/** A sandbox holding a copy of the data, state and machine facts of the sandbox `from`: the same PC as the original. */
export function copySandbox(from: string, root?: string): Sandbox;
/** Writes machine facts of a PC of its own under `root`. */
export function writeMachineFacts(root: string): void;
/** The program's environment; CUPS_SERVER and the system bus are sockets where nothing listens unless `extra` names others. */
export function sandboxEnv(dirs: Sandbox, settingsFile: string, extra?: Record<string, string | undefined>): Record<string, string>;
export function startHost(options?: HostOptions): Promise<Host>;
