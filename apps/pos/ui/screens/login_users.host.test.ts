// Who the sign-in screen offers, against the real program: live active users only, cashiers only
// on a counter, and only its cashier (or nobody) on an assigned counter.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, runPlan } from '../data';
import { devices } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { addUser, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { loadLoginUsers, matchLoginUsers, orderLoginUsers } from './login_users';

describe('sign-in list against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let amna: SessionUser;
  let sara: SessionUser;
  let omar: SessionUser;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    [amna, sara, omar] = await Promise.all([
      addUser(ctx, { name: 'Amna Khan', username: 'amna', role: 'owner', pin: '1111' }),
      addUser(ctx, { name: 'Sara Ali', username: 'sara', role: 'cashier', pin: '2222' }),
      addUser(ctx, { name: 'Omar Butt', username: 'omar', role: 'cashier', pin: '3333', isActive: false }),
      addUser(ctx, { name: 'Gone Away', username: 'gone', role: 'cashier', pin: '4444', deletedAt: 1 }),
    ]);
    const now = ctx.clock.now();
    await runPlan(ctx.driver, [
      queryStep(ctx.db.insert(devices).values({ id: 'counter-1', storeId: ctx.storeId, name: 'Counter 1', kind: 'counter', createdAt: now, updatedAt: now })),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  const ids = (list: { users: SessionUser[] }) => list.users.map((u) => u.id).sort();
  const assign = (userId: string | null) =>
    runPlan(ctx.driver, [queryStep(ctx.db.update(devices).set({ assignedUserId: userId }).where(eq(devices.id, 'counter-1')))]);

  it('offers live active users, cashiers only on a counter, and only the assigned cashier', async () => {
    const counter = testContext(ctx.storeId, { deviceId: 'counter-1' });
    expect(ids(await loadLoginUsers(ctx, false))).toEqual([amna.id, sara.id].sort());
    expect(await loadLoginUsers(counter, true)).toEqual({ users: [sara], assigned: false });

    await assign(sara.id);
    expect(await loadLoginUsers(counter, true)).toEqual({ users: [sara], assigned: true });
    // An assigned cashier who was deactivated leaves nobody to choose.
    await assign(omar.id);
    expect(await loadLoginUsers(counter, true)).toEqual({ users: [], assigned: true });
  });

  it('puts the last user first, then owners, then by name, and matches every typed word', () => {
    const bilal = { ...sara, id: 'b', name: 'Bilal Shah', username: 'bilal' };
    expect(orderLoginUsers([sara, bilal, amna], 'b').map((u) => u.name)).toEqual(['Bilal Shah', 'Amna Khan', 'Sara Ali']);
    expect(orderLoginUsers([sara, bilal, amna], null).map((u) => u.name)).toEqual(['Amna Khan', 'Bilal Shah', 'Sara Ali']);
    expect(matchLoginUsers([sara, bilal, amna], '  ALI sa ').map((u) => u.name)).toEqual(['Sara Ali']);
    expect(matchLoginUsers([sara, bilal, amna], 'shah bilal').map((u) => u.name)).toEqual(['Bilal Shah']);
    expect(matchLoginUsers([sara, bilal, amna], 'zzz')).toEqual([]);
  });
});
