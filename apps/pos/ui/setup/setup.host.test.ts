// The wizard's services against the real program in serve mode: the stored step, marking the
// store as set up exactly once, and one recovery code request at a time.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { loadStoreSettings } from '../kit/store/store_settings';
import { addUser, auditRows, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { createRecoveryCodeRequest, requestRecoveryCode } from './recovery_code_request';
import { completeSetup, saveSetupStep } from './setup_progress';
import { loadSetupStep } from './setup_step';

describe('setup wizard services against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let owner: SessionUser;
  let cashier: SessionUser;

  const sentOf = (command: string) => fh.sent.filter((c) => c.command === command);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
    [owner, cashier] = await Promise.all([
      addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' }),
      addUser(ctx, { username: 'sara', role: 'cashier', pin: '3333' }),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('stores the next step with one upsert and no audit row', async () => {
    const before = sentOf('db_batch').length;
    await saveSetupStep(ctx, 'printer');
    await saveSetupStep(ctx, 'payments');
    const plans = sentOf('db_batch').slice(before);
    expect(plans.map((p) => (p.args.steps as unknown[]).length)).toEqual([1, 1]);
    expect(await loadSetupStep(ctx)).toBe('payments');
    const { rows } = await ctx.driver.query("SELECT count(*) FROM audit_log WHERE action LIKE 'setup.%'", [], 'get');
    expect(rows).toEqual([0]);
  });

  it('marks the store as set up once, for overlapping and later calls alike', async () => {
    await expect(completeSetup(ctx, cashier)).rejects.toMatchObject({ code: 'FORBIDDEN', details: { permission: 'manage_settings' } });
    await Promise.all([completeSetup(ctx, owner), completeSetup(ctx, owner)]);
    const before = sentOf('db_batch').length;
    await completeSetup(ctx, owner);
    expect(sentOf('db_batch').length).toBe(before);
    expect(await auditRows(ctx, 'setup.completed')).toEqual([
      expect.objectContaining({ userId: owner.id, entity: 'store', entityId: ctx.storeId }),
    ]);
    expect((await loadStoreSettings(ctx)).setupCompletedAt).toBe(ctx.clock.now());
    expect(await loadSetupStep(ctx)).toBe('done');
  });

  it('makes one issue_recovery_code call for overlapping requests, and a new one afterwards', async () => {
    const before = sentOf('issue_recovery_code').length;
    const [first, second] = await Promise.all([requestRecoveryCode(), requestRecoveryCode()]);
    expect(sentOf('issue_recovery_code').length - before).toBe(1);
    expect(second).toBe(first);
    expect(await nativeCommands.verifyRecoveryCode(first)).toBe(true);

    const next = await requestRecoveryCode();
    expect(sentOf('issue_recovery_code').length - before).toBe(2);
    expect(next).not.toBe(first);
    expect(await nativeCommands.verifyRecoveryCode(first)).toBe(false);
  });

  it('lets a new request start after a failed one', async () => {
    let calls = 0;
    const request = createRecoveryCodeRequest(async () => {
      calls += 1;
      if (calls === 1) throw { code: 'RECOVERY_FAILED', message: 'disk full' };
      return 'ABCD-EFGH';
    });
    await expect(Promise.all([request(), request()])).rejects.toMatchObject({ name: 'ServiceCallError', code: 'RECOVERY_FAILED' });
    expect(await request()).toBe('ABCD-EFGH');
    expect(calls).toBe(2);
  });
});
