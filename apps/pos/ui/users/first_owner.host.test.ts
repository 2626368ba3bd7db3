// Two overlapping requests for the first owner (a double submit at the owner step) must leave
// exactly one owner: the check before the plan cannot see the other request's plan.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { createOwner } from './create_user';

describe('the first owner', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('is made once even when two requests overlap', async () => {
    const ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
    const results = await Promise.allSettled([
      createOwner(ctx, { name: 'Amna Khan', username: 'amna', password: 'owner-secret', pin: '1111' }),
      createOwner(ctx, { name: 'Bilal Ahmed', username: 'bilal', password: 'owner-secret', pin: '2222' }),
    ]);
    expect(results.filter((r) => r.status === 'fulfilled')).toHaveLength(1);
    const refused = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    expect(refused?.reason).toMatchObject({ code: 'OWNER_EXISTS', message: 'An owner account already exists' });
    const owners = await ctx.driver.query("SELECT count(*) FROM users WHERE role = 'owner'", [], 'values');
    expect(owners.rows).toEqual([[1]]);
    const audits = await ctx.driver.query("SELECT count(*) FROM audit_log WHERE action = 'auth.owner_created'", [], 'values');
    expect(audits.rows).toEqual([[1]]);
  });
});
