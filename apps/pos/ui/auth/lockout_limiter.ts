// LockoutLimiter: counts wrong passwords, PINs and codes per key and locks a key for a minute
// after five. Entries live in page storage ("qiv.lockouts"), so a reload does not reset them;
// they belong to the PC, not to the database.
import { DomainError, DomainErrorCode, type Clock, type ContextLimiter } from '../data';
import { pageStorage, readJson, writeJson, type KeyValueStorage } from '../kit/storage/page_storage';

export const LOCKOUTS_KEY = 'qiv.lockouts';
export const LOCKOUT_MAX_FAILURES = 5;
export const LOCKOUT_MS = 60_000;
export const LOCKED_OUT_MESSAGE = 'Too many wrong attempts. Please wait and try again.';

export interface LockoutEntry {
  failures: number;
  /** Epoch ms; 0 when the key is not locked. */
  lockedUntil: number;
}

export interface LockoutStore {
  load(): Record<string, LockoutEntry>;
  save(entries: Record<string, LockoutEntry>): void;
}

/** The entries in page storage; unreadable storage or JSON gives none, and only finite entries are kept. */
export function lockoutStore(storage: KeyValueStorage | null = pageStorage()): LockoutStore {
  return {
    load() {
      const raw = readJson(LOCKOUTS_KEY, storage);
      const entries: Record<string, LockoutEntry> = {};
      if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return entries;
      for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
        if (typeof value !== 'object' || value === null) continue;
        const { failures, lockedUntil } = value as Record<string, unknown>;
        if (typeof failures === 'number' && Number.isFinite(failures) && typeof lockedUntil === 'number' && Number.isFinite(lockedUntil)) {
          entries[key] = { failures, lockedUntil };
        }
      }
      return entries;
    },
    save(entries) {
      writeJson(LOCKOUTS_KEY, entries, storage);
    },
  };
}

export class LockoutLimiter implements ContextLimiter {
  private readonly entries: Record<string, LockoutEntry>;

  constructor(
    private readonly clock: Clock,
    private readonly store: LockoutStore = lockoutStore(),
  ) {
    // Read once per context; every change is written through.
    this.entries = store.load();
  }

  entry(key: string): LockoutEntry | undefined {
    return Object.hasOwn(this.entries, key) ? this.entries[key] : undefined;
  }

  assertAllowed(key: string): void {
    const lockedUntil = this.entry(key)?.lockedUntil ?? 0;
    const now = this.clock.now();
    if (lockedUntil > now) {
      throw new DomainError(DomainErrorCode.LOCKED_OUT, LOCKED_OUT_MESSAGE, { retryAfterMs: lockedUntil - now });
    }
  }

  recordFailure(key: string): void {
    const now = this.clock.now();
    const old = this.entry(key);
    const lockRanOut = old !== undefined && old.lockedUntil !== 0 && old.lockedUntil <= now;
    const failures = old === undefined || lockRanOut ? 1 : old.failures + 1;
    this.entries[key] = { failures, lockedUntil: failures >= LOCKOUT_MAX_FAILURES ? now + LOCKOUT_MS : 0 };
    this.store.save(this.entries);
  }

  recordSuccess(key: string): void {
    if (this.entry(key) === undefined) return;
    delete this.entries[key];
    this.store.save(this.entries);
  }
}
