// @vitest-environment jsdom
// Claiming and completing against the real program, the cloud's answers staged by the test:
// a claim whose payload does not fit or names another transfer, and a completion offline.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { errorMessage } from '../../data';
import { translate } from '../../i18n/i18n';
import { startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { incomingPayload } from '../../test_support/transfer_payloads';
import { TRANSFERS_CHANGED_EVENT } from '../lists/transfers_changed';
import { claimTransfer, completeReceipt } from './receive_flow';

describe('claiming and completing a transfer against the serve host', () => {
  let fh: FrameHost;
  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('answers the claimed payload, or the reason it cannot be received', async () => {
    const payload = incomingPayload([{}]);
    const cases: [string, unknown, string | null][] = [
      ['the payload of this transfer', payload, null],
      ['another transfer', { ...payload, id: 'someone-else' }, 'claimed payload does not match the transfer'],
      ['no lines', { ...payload, lines: [] }, 'Array must contain at least 1 element(s)'],
      ['refused by the cloud', { code: 'ALREADY_TAKEN', message: 'taken', fail: true }, "This transfer can’t be received here any more. The sending branch cancelled it, or it was already taken."],
    ];
    for (const [name, answer, want] of cases) {
      fh.intercept = (command) => {
        if (command !== 'transfer_claim') return undefined;
        if ((answer as { fail?: boolean }).fail) throw { code: 'ALREADY_TAKEN', message: 'taken' };
        return answer;
      };
      const got = await claimTransfer(payload.id).then(
        (p) => p.id,
        (failure: unknown) => errorMessage(failure, translate),
      );
      expect(got, name).toBe(want ?? payload.id);
    }
    fh.intercept = null;
  });

  it('completes with the receipt totals, tells an offline cloud apart, and always announces the change', async () => {
    let events = 0;
    window.addEventListener(TRANSFERS_CHANGED_EVENT, () => (events += 1));
    const sent: unknown[] = [];
    const receipt = { transferId: 't-9', totalCostReceived: 900, totalCostLost: 100 };
    fh.intercept = (command, args) => {
      if (command === 'transfer_complete') {
        sent.push(args);
        return null;
      }
      return command === 'cloud_sync_now' ? null : undefined;
    };
    expect(await completeReceipt(receipt, { wakeSyncOnFailure: true })).toBe('confirmed');
    expect(sent).toEqual([{ id: 't-9', summary: { totalCostReceived: 900, totalCostLost: 100 } }]);
    fh.intercept = (command) => {
      if (command === 'transfer_complete') throw { code: 'CLOUD_OFFLINE', message: 'offline' };
      return command === 'cloud_sync_now' ? null : undefined;
    };
    fh.sent.length = 0;
    expect(await completeReceipt(receipt, { wakeSyncOnFailure: true })).toBe('offline');
    expect(fh.sent.map((s) => s.command)).toContain('cloud_sync_now');
    fh.intercept = (command) => {
      if (command === 'transfer_complete') throw { code: 'TRANSFER_SUMMARY_MISMATCH', message: 'mismatch' };
      return undefined;
    };
    await expect(completeReceipt(receipt, { wakeSyncOnFailure: false })).rejects.toMatchObject({ code: 'TRANSFER_SUMMARY_MISMATCH' });
    fh.intercept = null;
    expect(events).toBe(3);
  });
});
