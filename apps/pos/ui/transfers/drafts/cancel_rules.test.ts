import { describe, expect, it } from 'vitest';

import { transferCancelDecision } from './cancel_flow';
import { transferCancelBlocker } from './cancel_transfer';
import type { StockTransfer } from './transfer_reads';

type Facts = Pick<StockTransfer, 'status' | 'cloudStatus' | 'registerAttemptedAt'>;
const row = (status: Facts['status'], cloudStatus: Facts['cloudStatus'], offered = false): Facts => ({
  status,
  cloudStatus,
  registerAttemptedAt: offered ? 1_765_700_000_000 : null,
});

const NEEDS_CLOUD = 'This transfer may already be visible to the other branch. Cancel it through the cloud first';

describe('whether a transfer may be cancelled', () => {
  it.each<[string, Facts, string | null, Record<string, unknown>?]>([
    ['cancelled here', row('cancelled', 'cancelled'), 'This transfer is already cancelled'],
    ['cancelled here while the cloud had it', row('cancelled', 'registered', true), 'This transfer is already cancelled'],
    ['a draft', row('draft', 'local'), 'Only a sent transfer can be cancelled'],
    ['received', row('sent', 'received', true), 'The other branch has already received this transfer'],
    ['being received', row('sent', 'receiving', true), 'The other branch has started receiving this transfer'],
    ['sent, never offered', row('sent', 'local'), null],
    ['cancelled in the cloud', row('sent', 'cancelled', true), null],
    ['offered, not acknowledged', row('sent', 'local', true), NEEDS_CLOUD, { cloudStatus: 'local', needsCloud: true }],
    ['registered', row('sent', 'registered', true), NEEDS_CLOUD, { cloudStatus: 'registered', needsCloud: true }],
  ])('here: %s', (_name, facts, message, details = {}) => {
    const blocker = transferCancelBlocker(facts);
    if (message === null) expect(blocker).toBeNull();
    else expect(blocker).toMatchObject({ code: 'VALIDATION', message, details });
  });

  it.each<[string, Facts, ReturnType<typeof transferCancelDecision>]>([
    ['a draft', row('draft', 'local'), { allowed: false, reason: 'draft' }],
    ['cancelled', row('cancelled', 'cancelled'), { allowed: false, reason: 'cancelled' }],
    ['sent, never offered', row('sent', 'local'), { allowed: true, step: 'local' }],
    ['offered', row('sent', 'local', true), { allowed: true, step: 'cloud' }],
    ['registered', row('sent', 'registered', true), { allowed: true, step: 'cloud' }],
    ['cancelled in the cloud', row('sent', 'cancelled', true), { allowed: true, step: 'finish' }],
    ['being received', row('sent', 'receiving', true), { allowed: false, reason: 'receiving' }],
    ['received', row('sent', 'received', true), { allowed: false, reason: 'received' }],
  ])('the cancel button: %s', (_name, facts, want) => {
    expect(transferCancelDecision(facts)).toEqual(want);
  });
});
