// Who may open live sales, read from the viewers list the real program keeps in app_meta.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep } from '../../data';
import { appMeta } from '../../data/schema';
import { addUser, openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { canViewLiveSales } from './live_sales';

describe('canViewLiveSales against the serve host', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('lets owners in always and cashiers only when listed', async () => {
    const ctx = testContext(await openNewStore());
    const [owner, listed, other] = await Promise.all([
      addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' }),
      addUser(ctx, { username: 'sara', role: 'cashier', pin: '3333' }),
      addUser(ctx, { username: 'zain', role: 'cashier', pin: '5555' }),
    ]);
    expect(await canViewLiveSales(ctx, listed)).toBe(false);

    await runSteps(ctx, [queryStep(ctx.db.insert(appMeta).values({ key: 'live_sales_viewers', value: JSON.stringify([listed.id]) }))]);
    expect(await Promise.all([owner, listed, other].map((user) => canViewLiveSales(ctx, user)))).toEqual([true, true, false]);
  });
});
