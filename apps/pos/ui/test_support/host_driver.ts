// A native driver bound to one serve host: db_query and db_batch sent to that program's command
// channel instead of through the page's one transport, with the page driver's conversions and
// error types. One process can then drive several programs side by side, a main PC and its
// counters, each through the page's own domain code (benchmarks; tests keep the page transport).
import { createNativeDriver, createQueryBuilder, type NativeDriver } from '../data';
import { httpTransport, settleEnvelope } from '../data/native';
import { testContext, type TestContext, type TestContextOptions } from './frame_host';

export interface HostAddress {
  origin: string;
  token: string;
}

export function hostDriver(host: HostAddress): NativeDriver {
  const send = httpTransport(host.token, (input, init) => fetch(new URL(String(input), host.origin), init));
  const call = async <T>(command: string, args: Record<string, unknown>) => settleEnvelope<T>(await send(command, args));
  return createNativeDriver({
    dbQuery: (sql, params, method) => call('db_query', { sql, params, method }),
    dbBatch: (steps) => call('db_batch', { steps }),
  });
}

/** A test context whose reads and plans go to `host` (its hasher still uses the page transport). */
export function hostContext(host: HostAddress, storeId: string, options: Omit<TestContextOptions, 'wrap'> = {}): TestContext {
  const ctx = testContext(storeId, options);
  ctx.driver = hostDriver(host);
  ctx.db = createQueryBuilder(ctx.driver);
  return ctx;
}
