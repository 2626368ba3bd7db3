// Sign-in, owner approval and the owner resets against the real program in serve mode, with
// secrets hashed and checked by the real hash_secret and verify_secret.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands, queryStep, ServiceCallError } from '../data';
import { devices } from '../data/schema';
import { addUser, auditRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { LOCKOUT_MS } from './lockout_limiter';
import { approveWithOwnerPin } from './owner_approval';
import { recoveryCodeVerifier, resetOwnerWithMakerCode, resetOwnerWithRecoveryCode, type ResetCodeVerifier } from './owner_reset';
import type { SessionUser } from '../kit/store/session_user';
import { signInWithPassword, signInWithPin } from './sign_in';

const T0 = Date.UTC(2026, 11, 14, 8, 0, 0);

describe('sign-in, approval and resets against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let amna: SessionUser;
  let bilal: SessionUser;
  let chand: SessionUser;
  let sara: SessionUser;
  let omar: SessionUser;
  let zain: SessionUser;

  const failures = (key: string) => ctx.lockouts.entry(key);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    [amna, bilal, chand, sara, omar, zain] = await Promise.all([
      addUser(ctx, { username: 'amna', role: 'owner', pin: '1111', password: 'amna-secret', createdAt: T0 - 3000 }),
      addUser(ctx, { username: 'bilal', role: 'owner', pin: '2222', createdAt: T0 - 2000 }),
      // Same PIN as the oldest owner: the older one is named.
      addUser(ctx, { username: 'chand', role: 'owner', pin: '1111', createdAt: T0 - 1000 }),
      addUser(ctx, { username: 'sara', role: 'cashier', pin: '3333' }),
      addUser(ctx, { username: 'omar', role: 'cashier', pin: '4444', isActive: false }),
      addUser(ctx, { username: 'zain', role: 'cashier', pin: '5555' }),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('locks a PIN after five wrong tries, not counting refused ones, and starts again after the minute', async () => {
    for (let i = 0; i < 4; i += 1) {
      await expect(signInWithPin(ctx, { userId: sara.id, pin: '0000' }, 'login')).rejects.toMatchObject({ code: 'INVALID_CREDENTIALS', message: 'Wrong PIN' });
    }
    expect(await signInWithPin(ctx, { userId: sara.id, pin: '3333' }, 'login')).toEqual(sara);
    expect(failures(`pin:${sara.id}`)).toBeUndefined();
    expect(ctx.storage.getItem('qiv.lockouts')).toBe('{}');
    expect((await auditRows(ctx, 'auth.login')).filter((r) => r.userId === sara.id)).toEqual([expect.objectContaining({ details: { method: 'pin' } })]);

    for (let i = 0; i < 5; i += 1) await signInWithPin(ctx, { userId: sara.id, pin: '0000' }, 'login').catch(() => {});
    const refused = await signInWithPin(ctx, { userId: sara.id, pin: '3333' }, 'login').catch((e: unknown) => e);
    expect(refused).toMatchObject({ code: 'LOCKED_OUT', message: 'Too many wrong attempts. Please wait and try again.' });
    expect((refused as { details: { retryAfterMs: number } }).details.retryAfterMs).toBeGreaterThan(0);
    expect(failures(`pin:${sara.id}`)).toEqual({ failures: 5, lockedUntil: ctx.clockMs.ms + LOCKOUT_MS });
    expect(await auditRows(ctx, 'auth.pin_failed')).toHaveLength(9);

    ctx.clockMs.ms += LOCKOUT_MS;
    await expect(signInWithPin(ctx, { userId: sara.id, pin: '0000' }, 'unlock')).rejects.toMatchObject({ message: 'Wrong PIN' });
    expect(failures(`pin:${sara.id}`)).toEqual({ failures: 1, lockedUntil: 0 });
    expect(await signInWithPin(ctx, { userId: sara.id, pin: '3333' }, 'unlock')).toEqual(sara);
    expect((await auditRows(ctx, 'auth.pin_unlock')).map((r) => r.userId)).toEqual([sara.id]);
  });

  it('signs in with a padded capitalised username, and refuses a short one before any lookup', async () => {
    const user = await signInWithPassword(ctx, { username: '  AMNA ', password: 'amna-secret' });
    expect(user).toMatchObject({ id: amna.id, username: 'amna', role: 'owner' });
    expect((await auditRows(ctx, 'auth.login')).filter((r) => r.userId === amna.id)).toEqual([expect.objectContaining({ details: {} })]);

    fh.sent.length = 0;
    const refused = await signInWithPassword(ctx, { username: 'am', password: 'x' }).catch((e: unknown) => e);
    expect(refused).toMatchObject({ code: 'VALIDATION', details: { fieldErrors: { username: ['Use 3–32 letters, numbers, dots, dashes or underscores'] } } });
    expect(fh.sent).toEqual([]);
    expect(failures('login:am')).toBeUndefined();

    await expect(signInWithPassword(ctx, { username: 'nobody', password: 'x' })).rejects.toMatchObject({ message: 'Wrong username or password' });
    await expect(signInWithPassword(ctx, { username: 'amna', password: 'wrong' })).rejects.toMatchObject({ message: 'Wrong username or password' });
    expect((await auditRows(ctx, 'auth.login_failed')).map((r) => [r.userId, r.details])).toEqual([
      [null, { username: 'nobody' }],
      [amna.id, { username: 'amna' }],
    ]);
  });

  it('answers an inactive cashier with "Wrong PIN" and audits it under his id', async () => {
    await expect(signInWithPin(ctx, { userId: omar.id, pin: '4444' }, 'login')).rejects.toMatchObject({ message: 'Wrong PIN' });
    expect((await auditRows(ctx, 'auth.pin_failed')).filter((r) => r.userId === omar.id)).toEqual([
      expect.objectContaining({ details: { purpose: 'login' } }),
    ]);
  });

  it('lets only the assigned cashier and the owners sign in on a counter', async () => {
    const counterId = ctx.ids.newId();
    await ctx.driver.batch([
      queryStep(
        ctx.db.insert(devices).values({
          id: counterId,
          storeId: ctx.storeId,
          name: 'Counter 1',
          kind: 'counter',
          assignedUserId: sara.id,
          createdAt: T0,
          updatedAt: T0,
        }),
      ),
    ]);
    const counter = testContext(ctx.storeId, { deviceId: counterId, clock: ctx.clockMs });
    await signInWithPin(counter, { userId: zain.id, pin: '0000' }, 'login').catch(() => {});
    await expect(signInWithPin(counter, { userId: zain.id, pin: '5555' }, 'login')).rejects.toMatchObject({
      code: 'FORBIDDEN',
      message: 'This counter is set up for another cashier. Ask the owner to change it.',
    });
    // The credentials were right, so the earlier failure no longer counts.
    expect(counter.lockouts.entry(`pin:${zain.id}`)).toBeUndefined();
    expect(await signInWithPin(counter, { userId: sara.id, pin: '3333' }, 'login')).toEqual(sara);
    expect(await signInWithPin(counter, { userId: bilal.id, pin: '2222' }, 'login')).toEqual(bilal);
  });

  it('approves with any active owner PIN, oldest owner first, and locks the requester out after five wrong PINs', async () => {
    const approve = (pin: string) =>
      approveWithOwnerPin(ctx, { pin, action: 'sales.return', requestedBy: zain.id, details: { saleId: 's-1' } });
    expect(await approve('2222')).toEqual(bilal);
    expect(await approve('1111')).toEqual(amna);
    expect(chand.id).not.toBe(amna.id);
    expect((await auditRows(ctx, 'auth.owner_approval')).map((r) => [r.userId, r.approvedBy, r.details])).toEqual([
      [zain.id, bilal.id, { approvedAction: 'sales.return', saleId: 's-1' }],
      [zain.id, amna.id, { approvedAction: 'sales.return', saleId: 's-1' }],
    ]);

    await expect(approve('12')).rejects.toMatchObject({ code: 'VALIDATION' });
    for (let i = 0; i < 5; i += 1) {
      await expect(approve('9999')).rejects.toMatchObject({ code: 'INVALID_CREDENTIALS', message: 'Wrong owner PIN' });
    }
    await expect(approve('2222')).rejects.toMatchObject({ code: 'LOCKED_OUT' });
    expect(await auditRows(ctx, 'auth.owner_approval_failed')).toHaveLength(5);
    expect((await auditRows(ctx, 'auth.owner_approval_failed'))[0]).toMatchObject({ userId: zain.id, details: { approvedAction: 'sales.return' } });
    // Another requester has a key of his own.
    expect(await approveWithOwnerPin(ctx, { pin: '2222', action: 'sales.return', requestedBy: sara.id })).toEqual(bilal);
  });

  it('counts a wrong recovery code, and resets the oldest owner with the right one', async () => {
    const code = await nativeCommands.issueRecoveryCode();
    const input = { password: 'new-secret-1', pin: '7777' };
    await expect(resetOwnerWithRecoveryCode(ctx, recoveryCodeVerifier, { ...input, code: 'AAAA-BBBB' })).rejects.toMatchObject({
      code: 'INVALID_CREDENTIALS',
      message: 'Recovery code is incorrect',
    });
    expect(failures('recovery')).toEqual({ failures: 1, lockedUntil: 0 });
    expect(await auditRows(ctx, 'auth.owner_recovery_failed')).toEqual([expect.objectContaining({ userId: null })]);

    expect(await resetOwnerWithRecoveryCode(ctx, recoveryCodeVerifier, { ...input, code })).toEqual(amna);
    expect(failures('recovery')).toBeUndefined();
    expect(await auditRows(ctx, 'auth.owner_recovery_reset')).toEqual([
      expect.objectContaining({ userId: amna.id, entity: 'users', entityId: amna.id }),
    ]);
    expect(await signInWithPin(ctx, { userId: amna.id, pin: '7777' }, 'login')).toEqual(amna);
    expect(await signInWithPassword(ctx, { username: 'amna', password: 'new-secret-1' })).toEqual(amna);
  });

  it('uses a maker reset code once, counting refusals but not the reuse', async () => {
    const input = { code: 'QX-RESET-1', password: 'maker-reset-1', pin: '8888' };
    const verifier: ResetCodeVerifier = { verify: async () => ({ nonce: 'nonce-1' }) };
    expect(await resetOwnerWithMakerCode(ctx, verifier, input)).toEqual(amna);
    expect(await auditRows(ctx, 'auth.owner_vendor_reset')).toEqual([
      expect.objectContaining({ userId: amna.id, entity: 'reset_code', entityId: 'nonce-1' }),
    ]);

    // A new page (a new context and limiter) still refuses it: the audit row decides.
    const reloaded = testContext(ctx.storeId, { storage: ctx.storage, clock: ctx.clockMs });
    await expect(resetOwnerWithMakerCode(reloaded, verifier, input)).rejects.toMatchObject({
      code: 'INVALID_CREDENTIALS',
      message: 'This reset code has already been used. Ask Kelvo for a new one.',
    });
    expect(ctx.storage.getItem('qiv.lockouts')).not.toContain('vendor_reset');

    const expired: ResetCodeVerifier = {
      verify: () => Promise.reject({ code: 'RESET_CODE_EXPIRED', message: 'reset code expired' }),
    };
    const refusal = await resetOwnerWithMakerCode(reloaded, expired, input).catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(ServiceCallError);
    expect(refusal).toMatchObject({ code: 'RESET_CODE_EXPIRED' });
    expect(ctx.storage.getItem('qiv.lockouts')).toContain('"vendor_reset":{"failures":1');
    expect(await auditRows(ctx, 'auth.owner_vendor_reset_failed')).toHaveLength(1);
  });
});
