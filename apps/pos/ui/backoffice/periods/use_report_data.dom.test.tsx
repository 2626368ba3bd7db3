// @vitest-environment jsdom
// A report is a run of reads, one after another. Once its screen asks for another period (or is
// left), the reads it has not sent yet are never sent: only the report now shown reads, and its
// answer is the one shown.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { readsUntil, type DomainContext, type NativeDriver } from '../../data';
import { deferred, type Deferred } from '../../test_support/deferred';
import { WithMessages } from '../../test_support/with_messages';
import { useReportData } from './use_report_data';

/** A driver that notes each read sent and lets the test answer it. */
function heldDriver() {
  const sent: { sql: string; answer: Deferred<{ rows?: unknown }> }[] = [];
  const driver: NativeDriver = {
    query(sql) {
      const answer = deferred<{ rows?: unknown }>();
      sent.push({ sql, answer });
      return answer.promise;
    },
    batch: async () => ({ changes: [] }),
  };
  return { sent, ctx: { driver } as unknown as DomainContext };
}

/** A report of three reads, in turn, for one period. */
async function threePartReport(ctx: DomainContext, period: string): Promise<string> {
  for (const part of [1, 2, 3]) await ctx.driver.query(`${period} part ${part}`, [], 'all');
  return `${period} figures`;
}

describe('a superseded report', () => {
  it('sends none of its remaining reads, and the new period reads and shows alone', async () => {
    const { sent, ctx } = heldDriver();
    const { result, rerender, unmount } = renderHook(
      ({ period }) => useReportData((signal) => threePartReport(readsUntil(ctx, signal), period), [period]),
      { initialProps: { period: 'january' }, wrapper: WithMessages },
    );
    expect(sent.map((s) => s.sql)).toEqual(['january part 1']);

    rerender({ period: 'year' });
    await act(async () => sent[0].answer.resolve({ rows: [] }));
    for (let i = 1; i <= 3; i += 1) await act(async () => sent[i].answer.resolve({ rows: [] }));
    expect(sent.map((s) => s.sql)).toEqual(['january part 1', 'year part 1', 'year part 2', 'year part 3']);
    expect(result.current).toMatchObject({ data: 'year figures', error: null, loading: false });

    // Leaving the screen stops a report half-way just the same.
    rerender({ period: 'today' });
    unmount();
    await act(async () => sent[4].answer.resolve({ rows: [] }));
    expect(sent.map((s) => s.sql).slice(4)).toEqual(['today part 1']);
  });

  it('still sends a plan it had begun: writes are never abandoned', async () => {
    const { ctx } = heldDriver();
    const stop = new AbortController();
    const reads = readsUntil(ctx, stop.signal);
    stop.abort();
    await expect(reads.driver.query('SELECT 1', [], 'all')).rejects.toThrow('abandoned');
    await expect(reads.driver.batch([])).resolves.toEqual({ changes: [] });
  });
});
