// The query plans of what a service sent: every statement a wrapped driver recorded, its reads
// and each step of its plans, explained through the real program. The app never runs ANALYZE,
// so a plan on a small test store is the plan on a shop's big one.
import type { NativeDriver, SqlValue } from '../data';
import type { BenchStoreOptions } from './bench_store/bench_store_options';
import { generateBenchStore } from './bench_store/generation';
import { startFrameHost, testClock, type FrameHost, type TestContext } from './frame_host';
import { seedStore } from './seeds';
import type { WrappedDriver } from './wrap_driver';

/**
 * The store a plan check runs on: the program serving it, seeded at `now` with a small generated
 * history, large enough that a plan walking a table shows as a SCAN of it.
 */
export async function openPlanStore(now: number, seed: number, sizes: BenchStoreOptions['sizes']): Promise<{ fh: FrameHost; ctx: TestContext }> {
  const fh = await startFrameHost();
  const ctx = await seedStore({ clock: testClock(now) });
  await generateBenchStore(ctx, { version: 1, seed, now, sizes }, () => {});
  return { fh, ctx };
}

export interface SentStatement {
  sql: string;
  params: SqlValue[];
}

export interface ExplainedStatement {
  sql: string;
  /** The plan's lines ("SEARCH s USING INDEX …", "SCAN …"), one per line. */
  plan: string;
}

/** Every statement the driver sent, in order: each read, then each step of each plan. */
export function sentStatements(driver: WrappedDriver): SentStatement[] {
  return driver.calls.flatMap((call) =>
    call.kind === 'query' ? [{ sql: call.sql, params: call.params }] : call.steps.map((s) => ({ sql: s.sql, params: s.params.map((p) => p as SqlValue) })),
  );
}

/** `EXPLAIN QUERY PLAN` of each statement, through another (unwrapped) driver of the same store. */
export async function explainStatements(driver: NativeDriver, statements: readonly SentStatement[]): Promise<ExplainedStatement[]> {
  const explained: ExplainedStatement[] = [];
  for (const { sql, params } of statements) {
    const { rows } = await driver.query(`EXPLAIN QUERY PLAN ${sql}`, params, 'all');
    explained.push({ sql, plan: ((rows ?? []) as unknown[][]).map((row) => String(row[3])).join('\n') });
  }
  return explained;
}

const SQL_WORDS = new Set(['where', 'on', 'join', 'left', 'inner', 'cross', 'group', 'order', 'limit', 'using', 'natural', 'union', 'select', 'set', 'values']);

/**
 * The tables a plan walks whole. A plan names an aliased table by its alias ("SCAN s" for
 * `FROM sales s`), so aliases are read back to their tables from the statement's FROM and JOIN
 * clauses.
 */
export function scannedTables({ sql, plan }: ExplainedStatement): string[] {
  const tableOf = new Map<string, string>();
  for (const m of sql.matchAll(/\b(?:from|join)\s+(\w+)(?:\s+(?:as\s+)?(\w+))?/gi)) {
    const [, table, alias] = m;
    tableOf.set(table.toLowerCase(), table.toLowerCase());
    if (alias !== undefined && !SQL_WORDS.has(alias.toLowerCase())) tableOf.set(alias.toLowerCase(), table.toLowerCase());
  }
  return [...plan.matchAll(/\bSCAN (\w+)(?: AS (\w+))?/g)].map(([, name]) => tableOf.get(name.toLowerCase()) ?? name.toLowerCase());
}
