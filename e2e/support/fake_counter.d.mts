export interface PairedFakeCounter {
  deviceId: string;
  deviceSecret: string;
  serverCertSha256: string;
  storeId: string;
  storeName: string;
  mainName: string;
}
export interface FakeCounterCredentials {
  port: number;
  /** The SHA-256 of the certificate the hub must serve (serverCertSha256 of the pairing). */
  pin: string;
  deviceId: string;
  deviceSecret: string;
}
export interface FakeCounterAnswer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  /** Parsed JSON, or the text when the body is not JSON. */
  body: any;
}
/** The migration set's fingerprint as a counter of this build sends it in its hello. */
export function migrationsFingerprint(dir?: string): string;
/** The first 16 hex digits upper-cased, in four groups of four. */
export function shortFingerprint(sha256: string): string;
/** Throws the hub's error body ({ code, message }) when it refuses. */
export function pairFakeCounter(options: {
  port: number;
  code: string;
  name: string;
  machineId?: string;
  appVersion?: string;
}): Promise<PairedFakeCounter>;
/** Throws when the served certificate does not hash to `pin`. */
export function fakeCounterRequest(counter: FakeCounterCredentials, path: string, body: unknown): Promise<FakeCounterAnswer>;
