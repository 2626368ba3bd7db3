// Write plans: every user action is a list of SQL steps sent in one db_batch call and applied
// by the native side in one transaction. A step may require an exact number of changed rows
// (`expectChanges`), so that a row changed meanwhile on another PC fails the whole plan instead
// of being overwritten. Ids of new rows are made before the plan; a value that depends on an
// earlier step is an SQL expression inside the plan, since nothing can be read between steps.

/** A value the native side binds: NULL, INTEGER or REAL, TEXT. */
export type SqlValue = null | number | string;

/** How db_query answers: "all" and "values" a list of rows, "get" one row or null, "run" nothing. */
export type QueryMethod = 'all' | 'get' | 'run' | 'values';

export interface PlanStep {
  sql: string;
  params: SqlValue[];
  /** Absent (not merely undefined) when the step carries no guard; 0 is a guard. */
  expectChanges?: number;
}

/** The part of the native driver a plan needs. */
export interface PlanRunner {
  batch(steps: readonly PlanStep[]): Promise<{ changes: number[] }>;
}

function refuse(type: string): never {
  throw new TypeError(`Unsupported SQL parameter type: ${type}`);
}

/**
 * Converts one parameter to what the native side binds. NaN, the infinities and an invalid date
 * are refused too: over JSON they would arrive as null and be stored or compared as NULL.
 */
export function toSqlParam(value: unknown): SqlValue {
  if (value === null || value === undefined) return null;
  switch (typeof value) {
    case 'boolean':
      return value ? 1 : 0;
    case 'number':
      return Number.isFinite(value) ? value : refuse('non-finite number');
    case 'string':
      return value;
    case 'object':
      if (value instanceof Date) {
        const ms = value.getTime();
        return Number.isFinite(ms) ? ms : refuse('invalid date');
      }
      return refuse('object');
    default:
      return refuse(typeof value);
  }
}

export function sqlStep(sql: string, params: readonly unknown[] = [], expectChanges?: number): PlanStep {
  const step: PlanStep = { sql, params: params.map(toSqlParam) };
  if (expectChanges !== undefined) step.expectChanges = expectChanges;
  return step;
}

/** Anything of the query builder that renders to SQL text and its parameters. */
export interface RenderableStatement {
  toSQL(): { sql: string; params: readonly unknown[] };
}

export function queryStep(statement: RenderableStatement, expectChanges?: number): PlanStep {
  const { sql, params } = statement.toSQL();
  return sqlStep(sql, params, expectChanges);
}

/** Sends the plan as one batch; an empty plan is not sent at all. */
export async function runPlan(driver: PlanRunner, steps: readonly PlanStep[]): Promise<{ changes: number[] }> {
  if (steps.length === 0) return { changes: [] };
  return driver.batch(steps);
}
