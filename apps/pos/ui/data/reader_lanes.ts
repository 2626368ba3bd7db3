// A report's reads side by side, no more at once than the program has reader connections
// beside its writer. A read sent when every reader is busy is answered by the writer, where a
// sale's save then waits behind it; so a report that starts all its reads together (or all its
// parts, each with reads of its own) sends them through one set of lanes, each read as a lane
// comes free, in the order they were asked for. Writes go straight through.
import type { DomainContext } from './context';
import type { NativeDriver } from './driver';
import { createQueryBuilder } from './query-builder';

/** The program's reader connections: reads of one report under way at once at most. */
export const READS_AT_ONCE = 3;

/** `driver` with at most `atOnce` of its reads under way; after a failure, the reads still waiting fail with it unsent. */
export function laneDriver(driver: NativeDriver, atOnce = READS_AT_ONCE): NativeDriver {
  let free = atOnce;
  const waiting: (() => void)[] = [];
  let failure: { reason: unknown } | null = null;
  const lane = (): Promise<void> => {
    if (free === 0) return new Promise((go) => waiting.push(go));
    free -= 1;
    return Promise.resolve();
  };
  // A lane that comes free goes to the next read waiting, else back to the pool.
  const handOn = () => {
    const next = waiting.shift();
    if (next) next();
    else free += 1;
  };
  return {
    async query(sql, params, method) {
      await lane();
      try {
        if (failure) throw failure.reason;
        return await driver.query(sql, params, method);
      } catch (e) {
        failure ??= { reason: e };
        throw e;
      } finally {
        handOn();
      }
    },
    batch: (steps) => driver.batch(steps),
  };
}

/** The same context, its reads (through the driver and the query builder) kept to the readers' lanes. */
export function inReaderLanes(ctx: DomainContext, atOnce = READS_AT_ONCE): DomainContext {
  const driver = laneDriver(ctx.driver, atOnce);
  return { ...ctx, driver, db: createQueryBuilder(driver) };
}
