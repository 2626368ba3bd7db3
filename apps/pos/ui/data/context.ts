// DomainContext: the first argument of every page operation. It carries the query builder and
// the native driver, the store and device ids, the clock, the id maker, the secret hasher, the
// sign-in limiter and the clock guard. The clock, the data-version bump, the limiter and the
// clock guard belong to the frame; the boot hands them in.
import { nativeCommands } from './commands';
import { createNativeDriver, trackDataVersion, type NativeDriver } from './driver';
import { serviceReply } from './errors';
import { createQueryBuilder, type QueryBuilder } from './query-builder';

export interface Clock {
  /** Epoch milliseconds: the local clock plus a counter's offset to its main PC. */
  now(): number;
}

/** What the context needs of the frame's lockout limiter. */
export interface ContextLimiter {
  assertAllowed(key: string): void;
  recordFailure(key: string): void;
  recordSuccess(key: string): void;
}

/** What the context needs of the frame's clock guard. */
export interface ContextClockGuard {
  /** The text of the current clock problem, or null when the clock is fine. */
  problem(): string | null;
  verified(): boolean | null;
}

export interface SecretHasher {
  hash(secret: string): Promise<string>;
  verify(hash: string, secret: string): Promise<boolean>;
}

/** The frame modules a context is built from. */
export interface FrameServices {
  clock: Clock;
  bumpDataVersion: () => void;
  limiter: ContextLimiter;
  clockGuard: ContextClockGuard;
}

export interface DomainContext {
  db: QueryBuilder;
  driver: NativeDriver;
  storeId: string;
  /** This PC's devices id; "" on a main PC until its own devices row exists. */
  deviceId: string;
  clock: Clock;
  ids: { newId(): string };
  hasher: SecretHasher;
  limiter: ContextLimiter;
  clockGuard: ContextClockGuard;
}

/**
 * The same context with its clock stopped at `ms`. A document whose rows must all carry one
 * time (its rows, its stock movements, its audit row, the year of its number) is built with
 * this, so no step reads the clock a second time.
 */
export function contextAt(ctx: DomainContext, ms: number): DomainContext {
  return { ...ctx, clock: { now: () => ms } };
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * A UUID version 7 in canonical text: 48 bits of epoch ms, then random bits. `fill` supplies
 * the random bytes; a seeded one makes repeatable ids (generated test data).
 */
export function uuidV7(nowMs: number, fill: (bytes: Uint8Array) => void = (bytes) => crypto.getRandomValues(bytes)): string {
  const bytes = new Uint8Array(16);
  fill(bytes);
  let ms = Math.max(0, Math.trunc(nowMs));
  for (let i = 5; i >= 0; i -= 1) {
    bytes[i] = ms % 256;
    ms = Math.floor(ms / 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const nativeHasher: SecretHasher = {
  hash: (secret) => serviceReply(nativeCommands.hashSecret(secret)),
  verify: (hash, secret) => serviceReply(nativeCommands.verifySecret(hash, secret)),
};

export function createDomainContext(storeId: string, deviceId = '', frame: FrameServices): DomainContext {
  const driver = trackDataVersion(createNativeDriver(), frame.bumpDataVersion);
  return {
    db: createQueryBuilder(driver),
    driver,
    storeId,
    deviceId,
    clock: frame.clock,
    ids: { newId: () => uuidV7(frame.clock.now()) },
    hasher: nativeHasher,
    limiter: frame.limiter,
    clockGuard: frame.clockGuard,
  };
}
