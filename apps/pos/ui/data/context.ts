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
export function uuidV7(nowMs: number, fill: RandomFill = fillRandom): string {
  const bytes = new Uint8Array(16);
  fill(bytes);
  return uuidText(stampMs(bytes, Math.max(0, Math.trunc(nowMs))));
}

type RandomFill = (bytes: Uint8Array) => void;
const fillRandom: RandomFill = (bytes) => crypto.getRandomValues(bytes);

function stampMs(bytes: Uint8Array, ms: number): Uint8Array {
  for (let i = 5; i >= 0; i -= 1) {
    bytes[i] = ms % 256;
    ms = Math.floor(ms / 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  return bytes;
}

function uuidText(bytes: Uint8Array): string {
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** Adds one to the 74 random bits, stepping over the version and variant bits; false on overflow. */
function incrementRandomBits(bytes: Uint8Array): boolean {
  for (let i = 15; i >= 6; i -= 1) {
    const mask = i === 6 ? 0x0f : i === 8 ? 0x3f : 0xff;
    const value = (bytes[i] & mask) + 1;
    bytes[i] = (bytes[i] & ~mask) | (value & mask);
    if (value <= mask) return true;
  }
  return false;
}

/**
 * UUID v7 ids that sort in the order they were made, also within one millisecond or when the
 * clock steps back: a later id of the same (or an earlier) reading is the previous one plus one.
 * Rows one plan writes in a single millisecond (a sale's payments) are read back "by time, then
 * id", so this keeps them in the order the cashier entered them.
 */
export function monotonicIds(now: () => number, fill: RandomFill = fillRandom): { newId(): string } {
  let last: Uint8Array | null = null;
  let lastMs = -1;
  return {
    newId() {
      const ms = Math.max(0, Math.trunc(now()));
      if (last !== null && ms <= lastMs && incrementRandomBits(last)) return uuidText(last);
      lastMs = last !== null && ms <= lastMs ? lastMs + 1 : ms;
      const bytes = new Uint8Array(16);
      fill(bytes);
      last = stampMs(bytes, lastMs);
      return uuidText(last);
    },
  };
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
    ids: monotonicIds(() => frame.clock.now()),
    hasher: nativeHasher,
    limiter: frame.limiter,
    clockGuard: frame.clockGuard,
  };
}
