// The fiscal wait with the clock stopped: it reads once, then every 250 ms until the number is
// accepted or the polls are spent, and never waits for a document without a submission.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DomainContext } from '../../data';
import type { FiscalSubmission } from '../../fiscal';
import { waitForFiscalNumber } from './wait_for_fiscal_number';

const reads = vi.hoisted(() => ({ answers: [] as (FiscalSubmission | null)[], count: 0 }));
vi.mock('../../fiscal', () => ({
  readFiscalSubmission: vi.fn(async () => {
    const answer = reads.answers[Math.min(reads.count, reads.answers.length - 1)];
    reads.count += 1;
    return answer;
  }),
}));

const ctx = {} as DomainContext;
const queued: FiscalSubmission = { status: 'queued', fiscalInvoiceNo: null, qrPayload: null, testMode: false };
const accepted: FiscalSubmission = { status: 'accepted', fiscalInvoiceNo: 'FBR-1', qrPayload: 'qr', testMode: false };

beforeEach(() => {
  vi.useFakeTimers();
  reads.count = 0;
});
afterEach(() => vi.useRealTimers());

async function run(answers: (FiscalSubmission | null)[], seconds: number) {
  reads.answers = answers;
  const waiting = waitForFiscalNumber(ctx, 'sale', 'sale-1', seconds);
  await vi.runAllTimersAsync();
  return { result: await waiting, reads: reads.count };
}

describe('waitForFiscalNumber', () => {
  it.each([
    ['3 s never accepted: 12 waits', [queued], 3, 13, queued],
    ['accepted at the second read', [queued, accepted], 3, 2, accepted],
    ['no submission', [null], 3, 1, null],
    ['a wait of 0 s', [queued], 0, 1, queued],
    ['a part of a poll counts as a poll', [queued], 0.1, 2, queued],
  ] as const)('%s', async (_name, answers, seconds, count, last) => {
    const { result, reads: made } = await run([...answers], seconds);
    expect(made).toBe(count);
    expect(result).toEqual(last);
  });

  it('waits 250 ms between reads', async () => {
    reads.answers = [queued];
    void waitForFiscalNumber(ctx, 'sale', 'sale-1', 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(reads.count).toBe(1);
    await vi.advanceTimersByTimeAsync(249);
    expect(reads.count).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads.count).toBe(2);
  });
});
