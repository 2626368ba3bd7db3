import type { Host, HostOptions } from '../host-launcher.mjs';
import type { FaultProxy } from './fault_proxy.mjs';

export interface MainHost {
  host: Host;
  storeId: string;
  /** The hub's port, and "127.0.0.1:<port>" as a counter is given it. */
  lanPort: number;
  address: string;
  /** setUpStore's answer when started with a browser, else null. */
  setUp: { storeId: string; owner: any; cashiers: any[]; page: any } | null;
  /** Stops the program and starts it again on its sandbox; its hub comes back on a new port. */
  restart(): Promise<MainHost>;
  close(): Promise<void>;
}
export interface CounterHost {
  host: Host;
  deviceName: string;
  address: string;
  /** lan_pair's CounterStatus. */
  paired: any;
  /** Stops the program and starts it again on its sandbox, where it starts as a counter. */
  restart(): Promise<CounterHost>;
  close(): Promise<void>;
}
export interface LanShop {
  main: MainHost;
  proxy: FaultProxy | null;
  counters: CounterHost[];
  close(): Promise<void>;
}
export function startMainHost(options?: { browser?: unknown; store?: Record<string, unknown>; hostOptions?: HostOptions }): Promise<MainHost>;
/** Pairs through lan_identify, lan_pairing_code and lan_pair; answers the CounterStatus or throws the command's error. */
export function pairCounter(counter: Host, main: MainHost, options: { deviceName: string; address?: string }): Promise<any>;
export function startCounterHost(
  main: MainHost,
  options: { deviceName: string; address?: string; hostOptions?: HostOptions },
): Promise<CounterHost>;
export function startLanHosts(options?: {
  counters?: string[];
  throughProxy?: boolean;
  browser?: unknown;
  store?: Record<string, unknown>;
  hostOptions?: HostOptions;
}): Promise<LanShop>;
