// The user services against the real program in serve mode: accounts made with the real
// hash_secret, one guarded plan per change, and the audit rows each change leaves.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { SessionUser } from '../kit/store/session_user';
import { signInWithPin, getUser, listUsers } from '../auth';
import { addUser, auditRows, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { createCashier, createOwner } from './create_user';
import { setLiveSalesViewer } from './live_sales_viewer_change';
import { listLiveSalesViewers } from './live_sales_viewers';
import { resetUserSecrets, setCanTransfers, setUserActive, updateUser } from './manage_users';
import { setMyAutoLock, setMyTheme } from './my_settings';

const TAKEN = { code: 'CONFLICT', message: 'This username is already taken', details: { fieldErrors: { username: ['This username is already taken'] } } };

describe('user services against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let owner: SessionUser;
  let sara: SessionUser;
  let dina: SessionUser;

  const batches = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const metaValue = async (key: string) =>
    (await ctx.driver.query('SELECT value FROM app_meta WHERE key = ?', [key], 'get')).rows as unknown;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
    owner = await createOwner(ctx, { name: 'Amna Khan', username: ' Amna ', password: 'owner-secret', pin: '1111' });
    sara = await createCashier(ctx, owner, { name: 'Sara', username: 'sara', password: 'sara-secret', pin: '3333', maxDiscountBps: 1250 });
    dina = await addUser(ctx, { username: 'dina', name: 'Dina', role: 'cashier', pin: '4444', deletedAt: ctx.clock.now() });
    await addUser(ctx, { username: 'omar', name: 'Omar', role: 'cashier', pin: '5555', isActive: false });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('creates the one owner with the full limit, his own audit row and the next setup step', async () => {
    expect(owner).toMatchObject({ username: 'amna', role: 'owner', maxDiscountBps: 10_000, canTransfers: false });
    expect(await auditRows(ctx, 'auth.owner_created')).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'users', entityId: owner.id, details: { username: 'amna', role: 'owner' } },
    ]);
    expect(await metaValue('setup_step')).toEqual(['recovery']);
    await expect(createOwner(ctx, { name: 'Bilal', username: 'bilal', password: 'bilal-secret', pin: '2222' })).rejects.toMatchObject({
      code: 'OWNER_EXISTS',
      message: 'An owner account already exists',
    });
    expect(await auditRows(ctx, 'users.cashier_created')).toEqual([
      expect.objectContaining({ userId: owner.id, entityId: sara.id, details: { username: 'sara', role: 'cashier' } }),
    ]);
  });

  it.each([
    ['an owner, typed differently', ' AMNA'],
    ['an inactive cashier', 'omar'],
    ['a deleted cashier', 'dina'],
  ])('refuses the username of %s', async (_, username) => {
    const before = batches();
    await expect(createCashier(ctx, owner, { name: 'New', username, password: 'new-secret', pin: '6666' })).rejects.toMatchObject(TAKEN);
    expect(batches()).toBe(before);
  });

  it.each([
    [{ maxDiscountBps: 10_001 }, { maxDiscountBps: ['The limit cannot be above 100%'] }],
    [{ maxDiscountBps: -1 }, { maxDiscountBps: ['The limit cannot be below 0%'] }],
    [{ maxDiscountBps: 12.5 }, { maxDiscountBps: ['Use whole or half percents'] }],
    [{ pin: '12a4', name: 'x' }, { pin: ['PIN must be 4 digits'], name: ['Enter a name'] }],
  ])('refuses a cashier with %o', async (bad, fieldErrors) => {
    const input = { name: 'Zain', username: 'zain', password: 'zain-secret', pin: '7777', ...bad };
    await expect(createCashier(ctx, owner, input)).rejects.toMatchObject({ code: 'VALIDATION', details: { fieldErrors } });
  });

  it('lets only a user with manage_users change accounts', async () => {
    const before = fh.sent.length;
    await expect(createCashier(ctx, sara, { name: 'Zain', username: 'zain', password: 'zain-secret', pin: '7777' })).rejects.toMatchObject({
      code: 'FORBIDDEN',
    });
    await expect(setUserActive(ctx, sara, sara.id, false)).rejects.toMatchObject({ code: 'FORBIDDEN', details: { permission: 'manage_users' } });
    expect(fh.sent.length).toBe(before);
  });

  it('lists live users, owners first, and finds no deleted one', async () => {
    expect((await listUsers(ctx, { includeInactive: true })).map((u) => [u.username, u.isActive])).toEqual([
      ['amna', true],
      ['omar', false],
      ['sara', true],
    ]);
    expect((await listUsers(ctx, { includeInactive: false })).map((u) => u.username)).toEqual(['amna', 'sara']);
    expect(await getUser(ctx, dina.id)).toBeNull();
    const found = await getUser(ctx, sara.id);
    expect(found).toMatchObject({ id: sara.id, maxDiscountBps: 1250, isActive: true, lastLoginAt: null });
    expect(found).not.toHaveProperty('pinHash');
  });

  it('updates with one audited plan, writes nothing for no change, and keeps the owner at 100%', async () => {
    let before = batches();
    expect(await updateUser(ctx, owner, sara.id, { name: ' Sara ', maxDiscountBps: 1250 })).toMatchObject({ name: 'Sara', maxDiscountBps: 1250 });
    expect(await updateUser(ctx, owner, owner.id, { name: 'Amna Khan', maxDiscountBps: 500 })).toMatchObject({ maxDiscountBps: 10_000 });
    expect(batches()).toBe(before);
    expect(await auditRows(ctx, 'users.updated')).toEqual([]);

    await updateUser(ctx, owner, owner.id, { name: 'Amna K', maxDiscountBps: 500 });
    await updateUser(ctx, owner, sara.id, { name: 'Sara', maxDiscountBps: 2000 });
    expect((await auditRows(ctx, 'users.updated')).map((r) => [r.entityId, r.details])).toEqual([
      [owner.id, { from: { name: 'Amna Khan', maxDiscountBps: 10_000 }, to: { name: 'Amna K', maxDiscountBps: 10_000 } }],
      [sara.id, { from: { name: 'Sara', maxDiscountBps: 1250 }, to: { name: 'Sara', maxDiscountBps: 2000 } }],
    ]);
    before = batches();
    await expect(updateUser(ctx, owner, dina.id, { name: 'Dina' })).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'User not found' });
    expect(batches()).toBe(before);
  });

  it('never deactivates an owner, and writes every activation even when nothing changes', async () => {
    await expect(setUserActive(ctx, owner, owner.id, false)).rejects.toMatchObject({ code: 'VALIDATION', message: 'Owner accounts cannot be deactivated' });
    await setUserActive(ctx, owner, sara.id, false);
    await setUserActive(ctx, owner, sara.id, false);
    await setUserActive(ctx, owner, sara.id, true);
    expect((await auditRows(ctx, 'users.deactivated')).map((r) => r.entityId)).toEqual([sara.id, sara.id]);
    expect((await auditRows(ctx, 'users.activated')).map((r) => r.entityId)).toEqual([sara.id]);
    expect(await getUser(ctx, sara.id)).toMatchObject({ isActive: true });
  });

  it('sets the transfers right of a cashier only when it changes', async () => {
    await expect(setCanTransfers(ctx, owner, owner.id, false)).rejects.toMatchObject({ message: 'The owner always has transfer access' });
    const before = batches();
    await setCanTransfers(ctx, owner, sara.id, false);
    expect(batches()).toBe(before);
    await setCanTransfers(ctx, owner, sara.id, true);
    expect(await auditRows(ctx, 'users.can_transfers_changed')).toEqual([expect.objectContaining({ entityId: sara.id, details: { canTransfers: true } })]);
    expect(await getUser(ctx, sara.id)).toMatchObject({ canTransfers: true });
  });

  it('resets a user\'s password and PIN', async () => {
    await resetUserSecrets(ctx, owner, sara.id, { password: 'fresh-secret', pin: '9999' });
    expect(await auditRows(ctx, 'auth.password_reset')).toEqual([expect.objectContaining({ userId: owner.id, entityId: sara.id })]);
    await expect(signInWithPin(ctx, { userId: sara.id, pin: '3333' }, 'login')).rejects.toMatchObject({ message: 'Wrong PIN' });
    expect(await signInWithPin(ctx, { userId: sara.id, pin: '9999' }, 'login')).toMatchObject({ id: sara.id });
  });

  it.each([
    [7, 'The shop locks after 5 minutes, so choose 5 or less'],
    [0, 'Please correct the highlighted fields'],
    [2.5, 'Please correct the highlighted fields'],
  ])('refuses %s auto-lock minutes in a shop of 5', async (minutes, message) => {
    await expect(setMyAutoLock(ctx, sara, minutes)).rejects.toMatchObject({ code: 'VALIDATION', message });
  });

  it('keeps the user\'s own lock and theme, each in one audited plan', async () => {
    expect(await setMyAutoLock(ctx, sara, 5)).toMatchObject({ id: sara.id, autoLockMinutes: 5 });
    expect(await setMyAutoLock(ctx, sara, null)).toMatchObject({ autoLockMinutes: null });
    expect((await auditRows(ctx, 'users.auto_lock_changed')).map((r) => r.details)).toEqual([{ autoLockMinutes: 5 }, { autoLockMinutes: null }]);

    expect(await setMyTheme(ctx, sara, 'night')).toMatchObject({ id: sara.id, theme: 'night' });
    expect(await getUser(ctx, sara.id)).toMatchObject({ theme: 'night' });
    expect(await setMyTheme(ctx, sara, null)).toMatchObject({ theme: null });
    await expect(setMyTheme(ctx, sara, 'pink')).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { theme: ['Choose one of the themes'] } },
    });
    expect((await auditRows(ctx, 'users.theme_changed')).map((r) => [r.userId, r.details])).toEqual([
      [sara.id, { theme: 'night' }],
      [sara.id, { theme: null }],
    ]);
    await setUserActive(ctx, owner, sara.id, false);
    await expect(setMyTheme(ctx, sara, 'night')).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'User not found' });
    await setUserActive(ctx, owner, sara.id, true);
  });

  it('adds and removes a live-sales viewer, writing only on a change', async () => {
    await expect(setLiveSalesViewer(ctx, owner, owner.id, true)).rejects.toMatchObject({ message: 'The owner can always open the live sales screen' });
    await setLiveSalesViewer(ctx, owner, sara.id, true);
    const before = batches();
    await setLiveSalesViewer(ctx, owner, sara.id, true);
    expect(batches()).toBe(before);
    expect(await listLiveSalesViewers(ctx)).toEqual([sara.id]);
    await setLiveSalesViewer(ctx, owner, sara.id, false);
    expect(await listLiveSalesViewers(ctx)).toEqual([]);
    expect((await auditRows(ctx, 'users.live_sales_changed')).map((r) => r.details)).toEqual([{ canViewLiveSales: true }, { canViewLiveSales: false }]);
  });
});
