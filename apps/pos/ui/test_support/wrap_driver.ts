// A driver wrapper for tests and benchmarks: it records every db_query and db_batch call as it
// was sent (so a run can be counted, checked or replayed), and can stage what a real race or a
// lost answer looks like without depending on timing: another PC's plan, or a failure, right
// before or after a chosen db_batch, and calls of several contexts held at one barrier until
// all of them got there.
import { toSqlParam, type NativeDriver, type PlanStep, type QueryMethod, type SqlValue } from '../data';

export type DriverCall =
  | { kind: 'query'; sql: string; params: SqlValue[]; method: QueryMethod }
  | { kind: 'batch'; steps: PlanStep[] };

/** Releases the calls that wait on it together, once `size` of them have arrived. */
export interface Barrier {
  readonly size: number;
  readonly arrived: number;
  arrive(): Promise<void>;
}

export function createBarrier(size: number): Barrier {
  let arrived = 0;
  let release!: () => void;
  const open = new Promise<void>((resolve) => {
    release = resolve;
  });
  return {
    size,
    get arrived() {
      return arrived;
    },
    arrive() {
      arrived += 1;
      if (arrived >= size) release();
      return open;
    },
  };
}

export interface BatchInjection {
  /** Which db_batch of this driver, counted from 1. */
  batch: number;
  when: 'before' | 'after';
  /** A plan applied through the real driver at that moment, as another PC would. */
  plan?: readonly PlanStep[];
  /** What the call then rejects with: before, the batch is never sent; after, it was applied and its answer lost. */
  fail?: unknown;
}

export interface WrapDriverOptions {
  inject?: readonly BatchInjection[];
  /** Calls that wait at the barrier before they are sent: every call of a kind, or those a test picks. */
  hold?: { barrier: Barrier; calls: 'query' | 'batch' | ((call: DriverCall) => boolean) };
}

export interface WrappedDriver extends NativeDriver {
  /** Every call in the order it was made, plans as sent; injected plans are not among them. */
  readonly calls: DriverCall[];
  readonly counts: { query: number; batch: number };
  /** Forgets the calls recorded so far (injections keep counting batches from the start). */
  clear(): void;
}

export function wrapDriver(driver: NativeDriver, options: WrapDriverOptions = {}): WrappedDriver {
  const calls: DriverCall[] = [];
  const counts = { query: 0, batch: 0 };
  let batchesSent = 0;

  const holds = (call: DriverCall): boolean => {
    const which = options.hold?.calls;
    return typeof which === 'function' ? which(call) : which === call.kind;
  };
  const wait = async (call: DriverCall) => {
    if (options.hold !== undefined && holds(call)) await options.hold.barrier.arrive();
  };
  const injectAt = async (batch: number, when: BatchInjection['when']) => {
    for (const injection of options.inject ?? []) {
      if (injection.batch !== batch || injection.when !== when) continue;
      if (injection.plan !== undefined && injection.plan.length > 0) await driver.batch(injection.plan);
      if (injection.fail !== undefined) throw injection.fail;
    }
  };

  return {
    calls,
    counts,
    clear() {
      calls.length = 0;
      counts.query = 0;
      counts.batch = 0;
    },
    async query(sql, params, method) {
      const call: DriverCall = { kind: 'query', sql, params: params.map(toSqlParam), method };
      calls.push(call);
      counts.query += 1;
      await wait(call);
      return driver.query(sql, params, method);
    },
    async batch(steps) {
      const call: DriverCall = { kind: 'batch', steps: steps.map((s) => ({ ...s, params: [...s.params] })) };
      calls.push(call);
      counts.batch += 1;
      const index = ++batchesSent;
      await wait(call);
      await injectAt(index, 'before');
      const result = await driver.batch(steps);
      await injectAt(index, 'after');
      return result;
    },
  };
}
