// The receipts' two readers of the fiscal connection: a reply's own values when it has the
// expected shape, "not sandboxed" and "no number" on any failure, so a receipt always prints.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type FiscalCloudStatus } from '../../data';
import { fiscalSandbox, softwareRegistrationNo } from './fiscal_connection';

const status = { stage: 'sandbox', sandbox: true, needsKelvo: false, rulebookVersion: 2, softwareRegistrationNo: 'REG-9' };

afterEach(() => {
  vi.restoreAllMocks();
});

describe('fiscalSandbox and softwareRegistrationNo', () => {
  it.each([
    ['a sandboxed profile with a number', status, true, 'REG-9'],
    ['a live profile without a number', { ...status, stage: 'live', sandbox: false, softwareRegistrationNo: null }, false, null],
    ['a reply with only one of the two', { sandbox: true }, true, null],
    ['a reply of the wrong shape', { sandbox: 'yes', softwareRegistrationNo: 42 }, false, null],
    ['no reply at all', null, false, null],
  ])('%s', async (_, reply, sandbox, number) => {
    // Replies of other shapes on purpose: the readers must not trust the declared type.
    vi.spyOn(nativeCommands, 'fiscalConnection').mockResolvedValue(reply as unknown as FiscalCloudStatus);
    expect(await fiscalSandbox()).toBe(sandbox);
    expect(await softwareRegistrationNo()).toBe(number);
  });

  it.each([
    ['the build without the command', { code: 'NOT_AVAILABLE', message: 'fiscal_connection is not available in this build yet' }],
    ['a counter PC', { code: 'MAIN_PC_ONLY', message: 'Only the main PC can do this' }],
    ['a broken channel', 'native channel refused the call (500)'],
  ])('reads as not sandboxed and without a number on %s', async (_, failure) => {
    vi.spyOn(nativeCommands, 'fiscalConnection').mockRejectedValue(failure);
    expect(await fiscalSandbox()).toBe(false);
    expect(await softwareRegistrationNo()).toBeNull();
  });
});
