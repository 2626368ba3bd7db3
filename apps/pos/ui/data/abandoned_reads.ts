// Reads of a screen that may stop waiting for them. A report is a run of reads, one after
// another; once its screen has gone or asks for another period, the reads it has not sent yet
// are never sent, so they take no time from the reads of the screen now shown (a scan, the
// badges). A read already sent runs to its end; its answer is dropped. Writes are never
// abandoned: a plan once started is sent whole.
import type { DomainContext } from './context';
import type { NativeDriver } from './driver';
import { createQueryBuilder } from './query-builder';

/** What a read not sent because its reader stopped waiting fails with; nobody sees it. */
export class ReadAbandonedError extends Error {
  constructor() {
    super('the read was abandoned: nobody waits for its answer any more');
    this.name = 'ReadAbandonedError';
  }
}

/** `driver` whose reads are refused, unsent, once `signal` is aborted. */
export function abandonableDriver(driver: NativeDriver, signal: AbortSignal): NativeDriver {
  return {
    query(sql, params, method) {
      if (signal.aborted) return Promise.reject(new ReadAbandonedError());
      return driver.query(sql, params, method);
    },
    batch: (steps) => driver.batch(steps),
  };
}

/** The same context, its reads (through the driver and the query builder) abandoned with `signal`. */
export function readsUntil(ctx: DomainContext, signal: AbortSignal): DomainContext {
  const driver = abandonableDriver(ctx.driver, signal);
  return { ...ctx, driver, db: createQueryBuilder(driver) };
}
