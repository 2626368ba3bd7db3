// Test support for the frame's host-backed tests: the real program in serve mode with the page's
// transport pointed at it, a store made the way the first-run screen makes it, contexts on a
// clock the test moves (optionally over a recording driver, see wrap_driver.ts), and users
// whose secrets are hashed by the real hash_secret.
import { startHost, type Host, type HostOptions } from '../../../../e2e/host-launcher.mjs';
import { keptAliveFetch } from '../../../../e2e/kept-alive-client.mjs';
import {
  createDomainContext,
  createQueryBuilder,
  nativeCommands,
  queryStep,
  runPlan,
  type DomainContext,
  type PlanStep,
} from '../data';
import { users } from '../data/schema';
import { LockoutLimiter, lockoutStore } from '../auth';
import type { SessionUser } from '../kit/store/session_user';
import { setUpStoreHere } from '../boot';
import { memoryStorage, type KeyValueStorage } from '../kit/storage/page_storage';
import { wrapDriver, type WrapDriverOptions, type WrappedDriver } from './wrap_driver';

// The rows the boot makes in every new store, for tests that start from them.
export { ensureStoreRows } from '../boot';

/** The page's transport pointed at a running host, with a record of what it sent. */
export interface AttachedPage {
  /** Every command the page sent, in order, with its arguments. */
  sent: { command: string; args: Record<string, unknown> }[];
  /**
   * Answers chosen commands itself (a database fault that cannot be made for real); what it
   * throws is the command's failure, as the native side rejects with it.
   */
  intercept: ((command: string, args: Record<string, unknown>) => unknown) | null;
  /** Gives the process its own fetch back and takes the page's window away. */
  detach(): void;
}

export interface FrameHost extends Omit<AttachedPage, 'detach'> {
  host: Host;
  stop(): Promise<void>;
}

const COMMAND_PATH = /^\/ipc\/([a-z_]+)$/;

/**
 * Gives the page the browser surroundings it has when the serve host at `origin` serves it: an
 * address whose fragment carries the run's token, session storage, and a fetch that resolves
 * the page's relative addresses against the host's origin. The page's own transport choice then
 * runs unchanged.
 *
 * `bench`: the commands go over connections kept open, as a browser's do, and nothing else is
 * done per call (`sent` stays empty, `intercept` is not asked), so that a call costs what the
 * page's own channel costs.
 */
export function attachPage(address: { origin: string; token: string }, { bench = false }: { bench?: boolean } = {}): AttachedPage {
  const realFetch = globalThis.fetch;
  const keptAlive = bench ? keptAliveFetch(address.origin) : null;
  const page: AttachedPage = {
    sent: [],
    intercept: null,
    detach() {
      globalThis.fetch = realFetch;
      keptAlive?.close();
      if (fakeWindow) Reflect.deleteProperty(globalThis, 'window');
    },
  };
  // A jsdom test keeps its own window (React renders into it): the token goes into its address,
  // as the serve host hands it to a browser.
  const fakeWindow = typeof document === 'undefined';
  if (fakeWindow) {
    Object.assign(globalThis, {
      window: {
        location: { hash: `#token=${address.token}`, pathname: '/', search: '' },
        sessionStorage: memoryStorage(),
        history: { replaceState: () => {} },
      },
    });
  } else {
    window.location.hash = `#token=${address.token}`;
  }
  if (keptAlive !== null) {
    globalThis.fetch = (input, init) => (COMMAND_PATH.test(String(input)) ? keptAlive(String(input), init) : realFetch(new URL(String(input), address.origin), init));
    return page;
  }
  const connection = browserConnections();
  globalThis.fetch = async (input, init) => {
    const url = new URL(String(input), address.origin);
    const command = COMMAND_PATH.exec(url.pathname)?.[1];
    if (command === undefined) return realFetch(url, init);
    // The page sends a long body as a Blob, else text.
    const text = init?.body instanceof Blob ? await init.body.text() : String(init?.body ?? '{}');
    const args = JSON.parse(text) as Record<string, unknown>;
    page.sent.push({ command, args });
    let answer: unknown;
    try {
      answer = page.intercept?.(command, args);
    } catch (failure) {
      return new Response(JSON.stringify({ err: failure }), { status: 200 });
    }
    if (answer !== undefined) return new Response(JSON.stringify({ ok: answer }), { status: 200 });
    return connection(async () => {
      const response = await realFetch(url, init);
      // The answer is read whole before the connection counts as free, as a browser's is.
      const body = NULL_BODY_STATUS.has(response.status) ? null : await response.arrayBuffer();
      return new Response(body, { status: response.status, headers: response.headers });
    });
  };
  return page;
}

/** Statuses whose answer has no body (a Response made with one throws). */
const NULL_BODY_STATUS = new Set([204, 205, 304]);
/** A browser holds six connections to one host. */
const BROWSER_CONNECTIONS = 6;

/**
 * Runs calls as a browser's connections to one host carry them: at most six at once, the rest
 * waiting in turn. Node's fetch would open a connection for every call in flight, and many calls
 * at once (several sales sent together, each sending its reads together) would open more than
 * the program serves.
 */
function browserConnections(): <T>(call: () => Promise<T>) => Promise<T> {
  let busy = 0;
  const waiting: (() => void)[] = [];
  return async (call) => {
    if (busy >= BROWSER_CONNECTIONS) await new Promise<void>((free) => waiting.push(free));
    else busy += 1;
    try {
      return await call();
    } finally {
      const next = waiting.shift();
      if (next !== undefined) next();
      else busy -= 1;
    }
  };
}

/** Starts the program (one per test file, in its own folders) and attaches the page to it. */
export async function startFrameHost(options?: HostOptions): Promise<FrameHost> {
  const host = await startHost(options);
  const page = attachPage(host);
  return Object.assign(page, {
    host,
    async stop() {
      page.detach();
      await host.stop();
      host.cleanup();
    },
  });
}

/** The native commands as the boot uses them, on a stand-alone PC: opening a store would make it a main PC. */
export const singlePcCommands = { ...nativeCommands, lanMode: async () => 'single' };

/** Gives the database a store id and opens it; answers the id. */
export async function openNewStore(): Promise<string> {
  await nativeCommands.startup();
  await setUpStoreHere();
  const started = await nativeCommands.startup();
  if (started.status !== 'ready') throw new Error(`store did not open: ${JSON.stringify(started)}`);
  return started.storeId;
}

export interface TestClock {
  ms: number;
  now(): number;
}

export function testClock(ms = Date.UTC(2026, 11, 14, 8, 0, 0)): TestClock {
  return { ms, now() { return this.ms; } };
}

export interface TestContextOptions {
  clock?: TestClock;
  storage?: KeyValueStorage;
  deviceId?: string;
  problem?: string | null;
  verified?: boolean | null;
  /** Wraps the driver (see wrapDriver); the query builder is rebuilt over it, so its reads are recorded too. */
  wrap?: WrapDriverOptions;
}

export type TestContext = DomainContext & { clockMs: TestClock; storage: KeyValueStorage; lockouts: LockoutLimiter };

export function testContext(storeId: string, options: TestContextOptions & { wrap: WrapDriverOptions }): TestContext & { driver: WrappedDriver };
export function testContext(storeId: string, options?: TestContextOptions): TestContext;
export function testContext(storeId: string, options: TestContextOptions = {}): TestContext {
  const clock = options.clock ?? testClock();
  const storage = options.storage ?? memoryStorage();
  const lockouts = new LockoutLimiter(clock, lockoutStore(storage));
  const ctx = createDomainContext(storeId, options.deviceId ?? '', {
    clock,
    bumpDataVersion: () => {},
    limiter: lockouts,
    clockGuard: { problem: () => options.problem ?? null, verified: () => options.verified ?? null },
  });
  if (options.wrap !== undefined) {
    ctx.driver = wrapDriver(ctx.driver, options.wrap);
    ctx.db = createQueryBuilder(ctx.driver);
  }
  return Object.assign(ctx, { clockMs: clock, storage, lockouts });
}

export interface NewUser {
  name?: string;
  username: string;
  role: 'owner' | 'cashier';
  password?: string;
  pin: string;
  isActive?: boolean;
  createdAt?: number;
  deletedAt?: number | null;
}

/** Inserts a user with real hashes; answers it as a session user. */
export async function addUser(ctx: DomainContext, user: NewUser): Promise<SessionUser> {
  const id = ctx.ids.newId();
  const [passwordHash, pinHash] = await Promise.all([
    ctx.hasher.hash(user.password ?? 'password-1'),
    ctx.hasher.hash(user.pin),
  ]);
  const at = user.createdAt ?? ctx.clock.now();
  const name = user.name ?? user.username;
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(users).values({
        id,
        storeId: ctx.storeId,
        name,
        username: user.username,
        passwordHash,
        pinHash,
        role: user.role,
        maxDiscountBps: user.role === 'owner' ? 10_000 : 0,
        isActive: user.isActive ?? true,
        createdAt: at,
        updatedAt: at,
        deletedAt: user.deletedAt ?? null,
      }),
    ),
  ]);
  const maxDiscountBps = user.role === 'owner' ? 10_000 : 0;
  return { id, name, username: user.username, role: user.role, maxDiscountBps, canTransfers: false, autoLockMinutes: null, theme: null };
}

/** Runs raw steps as one plan (fixtures that need rows the page never writes). */
export function runSteps(ctx: DomainContext, steps: PlanStep[]): Promise<{ changes: number[] }> {
  return runPlan(ctx.driver, steps);
}

/** The audit rows of one action, oldest first, with parsed details. */
export async function auditRows(ctx: DomainContext, action: string) {
  const { rows } = await ctx.driver.query(
    'SELECT user_id, approved_by, entity, entity_id, details FROM audit_log WHERE action = ? ORDER BY created_at, rowid',
    [action],
    'all',
  );
  return (rows as unknown[][]).map(([userId, approvedBy, entity, entityId, details]) => ({
    userId,
    approvedBy,
    entity,
    entityId,
    details: JSON.parse(String(details)) as unknown,
  }));
}

/** The rows of one read, as value lists. */
export async function rowsOf(ctx: DomainContext, sql: string, params: unknown[] = []): Promise<unknown[][]> {
  return (await ctx.driver.query(sql, params, 'all')).rows as unknown[][];
}

/** Every table's row count, in one read: what a refused write must leave as it was. */
export async function tableCounts(ctx: DomainContext): Promise<Record<string, number>> {
  const names = (await rowsOf(ctx, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")).map(([n]) => String(n));
  const counts = (await ctx.driver.query(`SELECT ${names.map((n) => `(SELECT count(*) FROM "${n}")`).join(', ')}`, [], 'get')).rows as number[];
  return Object.fromEntries(names.map((name, i) => [name, counts[i]]));
}

export { HOST_WAIT } from './host_wait';
