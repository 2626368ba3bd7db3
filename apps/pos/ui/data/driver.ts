// The native driver: raw reads through db_query and write plans through db_batch, with every
// rejection turned into the page's error types. trackDataVersion wraps it so that screens
// refetch after a plan that changed data (not after one that only wrote audit rows).
import { nativeCommands } from './commands';
import { serviceReply } from './errors';
import { toSqlParam, type PlanRunner, type PlanStep, type QueryMethod } from './plan';

export interface NativeDriver extends PlanRunner {
  /** `rows` is what db_query answered; a null answer ("get" without a row) leaves it absent. */
  query(sql: string, params: readonly unknown[], method: QueryMethod): Promise<{ rows?: unknown }>;
  batch(steps: readonly PlanStep[]): Promise<{ changes: number[] }>;
}

/** The two commands a driver sends: the page's own, or (benchmarks) another program's. */
export type DatabaseCommands = Pick<typeof nativeCommands, 'dbQuery' | 'dbBatch'>;

export function createNativeDriver(commands: DatabaseCommands = nativeCommands): NativeDriver {
  return {
    async query(sql, params, method) {
      // Converted here as well, so that a value that cannot travel is refused before sending.
      const values = params.map(toSqlParam);
      const rows = await serviceReply(commands.dbQuery(sql, values, method));
      return rows === null ? {} : { rows };
    },
    async batch(steps) {
      const checked = steps.map((s) => ({ ...s, params: s.params.map(toSqlParam) }));
      return { changes: await serviceReply(commands.dbBatch(checked)) };
    },
  };
}

// How the query builder renders an audit insert.
const AUDIT_INSERT = /^\s*insert into "audit_log"/i;

/** True when the step only appends an audit row. */
export function isAuditInsert(step: PlanStep): boolean {
  return AUDIT_INSERT.test(step.sql);
}

/** Calls `bump` once after every successful plan that is not made of audit inserts only. */
export function trackDataVersion(driver: NativeDriver, bump: () => void): NativeDriver {
  return {
    query: (sql, params, method) => driver.query(sql, params, method),
    async batch(steps) {
      const result = await driver.batch(steps);
      if (!steps.every(isAuditInsert)) bump();
      return result;
    },
  };
}
