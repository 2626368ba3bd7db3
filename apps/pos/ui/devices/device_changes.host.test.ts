// The owner's changes to the store's PCs against the real program: renaming, removing and the
// counter's one cashier, with their refusals and audit rows, then the name and main-PC reads.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, queryStep, sqlStep, type DomainContext } from '../data';
import { devices } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { addUser, auditRows, openNewStore, rowsOf, runSteps, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { assignCounterCashier, removeDevice, renameDevice } from './device_changes';
import { deviceNameOf, mainDevice, readDevice, registerDevice } from './devices';

describe('device changes against the serve host', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;
  let owner: SessionUser;
  let cashier: SessionUser;
  let idle: SessionUser;
  let mainId: string;

  const addCounter = async (id: string, name: string, deletedAt: number | null = null) => {
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(devices).values({ id, storeId: ctx.storeId, name, kind: 'counter', createdAt: now, updatedAt: now, deletedAt })),
    ]);
  };

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    mainId = (await registerDevice(ctx, { kind: 'main', machineId: 'M-1', appVersion: '0.2.4' })).id;
    owner = await addUser(ctx, { name: 'Amna', username: 'amna', role: 'owner', pin: '1357' });
    cashier = await addUser(ctx, { name: 'Sana', username: 'sana', role: 'cashier', pin: '2468' });
    idle = await addUser(ctx, { name: 'Idle', username: 'idle', role: 'cashier', pin: '1111', isActive: false });
    await addCounter('counter-front', 'Front');
    await addCounter('counter-back', 'Back');
    await addCounter('counter-old', 'Old', ctx.clock.now());
    // A paired counter's credentials: removing it must leave them as they are.
    await runSteps(ctx, [
      sqlStep("INSERT INTO device_credentials (device_id, secret_sha256, paired_at) VALUES ('counter-back', ?, ?)", ['ab'.repeat(32), ctx.clock.now()]),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  // A row's expected values are read when the case runs, once the fixture's ids exist.
  type Outcome = { row: () => Record<string, unknown> } | { done: true } | { code: string; message: string; field?: string };
  type Audit = [action: string, details: Record<string, unknown>] | null;
  const cases: [string, (c: DomainContext) => Promise<unknown>, Outcome, Audit][] = [
    ['rename: one character after trimming', (c) => renameDevice(c, owner, 'counter-front', '  X  '), { code: 'VALIDATION', message: 'Enter a name for this PC', field: 'name' }, null],
    ['rename: 41 characters', (c) => renameDevice(c, owner, 'counter-front', 'x'.repeat(41)), { code: 'VALIDATION', message: 'Name is too long', field: 'name' }, null],
    ['rename: a cashier', (c) => renameDevice(c, cashier, 'counter-front', 'Till 1'), { code: 'FORBIDDEN', message: 'You do not have permission to do this' }, null],
    ['rename: an unknown PC', (c) => renameDevice(c, owner, 'nowhere', 'Till 1'), { code: 'NOT_FOUND', message: 'This PC is not in the list' }, null],
    ['rename: a removed PC', (c) => renameDevice(c, owner, 'counter-old', 'Till 1'), { code: 'NOT_FOUND', message: 'This PC is not in the list' }, null],
    ['rename: another live PC has the name', (c) => renameDevice(c, owner, 'counter-front', ' Back '), { code: 'CONFLICT', message: 'Another PC already has this name', field: 'name' }, null],
    ['rename: only a removed PC has the name', (c) => renameDevice(c, owner, 'counter-front', 'Old'), { row: () => ({ id: 'counter-front', name: 'Old' }) }, ['devices.renamed', { from: 'Front', to: 'Old' }]],
    ['rename: differing only in letter case', (c) => renameDevice(c, owner, 'counter-front', ' back '), { row: () => ({ name: 'back' }) }, ['devices.renamed', { from: 'Old', to: 'back' }]],
    ['rename: the main PC', (c) => renameDevice(c, owner, mainId, 'Office'), { row: () => ({ id: mainId, name: 'Office', kind: 'main' }) }, ['devices.renamed', { from: 'Main PC', to: 'Office' }]],
    ['cashier: on the main PC', (c) => assignCounterCashier(c, owner, mainId, cashier.id), { code: 'VALIDATION', message: 'Only a counter can be set up for one cashier' }, null],
    ['cashier: an inactive cashier', (c) => assignCounterCashier(c, owner, 'counter-front', idle.id), { code: 'VALIDATION', message: 'Choose an active cashier' }, null],
    ['cashier: an owner', (c) => assignCounterCashier(c, owner, 'counter-front', owner.id), { code: 'VALIDATION', message: 'Choose an active cashier' }, null],
    ['cashier: an unknown user', (c) => assignCounterCashier(c, owner, 'counter-front', 'nobody'), { code: 'VALIDATION', message: 'Choose an active cashier' }, null],
    ['cashier: by a cashier', (c) => assignCounterCashier(c, cashier, 'counter-front', cashier.id), { code: 'FORBIDDEN', message: 'You do not have permission to do this' }, null],
    ['cashier: an active cashier', (c) => assignCounterCashier(c, owner, 'counter-front', cashier.id), { row: () => ({ assignedUserId: cashier.id }) }, ['devices.cashier_assigned', { name: 'back', cashier: 'Sana' }]],
    ['cashier: anyone again', (c) => assignCounterCashier(c, owner, 'counter-front', null), { row: () => ({ assignedUserId: null }) }, ['devices.cashier_assigned', { name: 'back', cashier: null }]],
    ['remove: the main PC', (c) => removeDevice(c, owner, mainId), { code: 'VALIDATION', message: 'The main PC cannot be removed' }, null],
    ['remove: by a cashier', (c) => removeDevice(c, cashier, 'counter-back'), { code: 'FORBIDDEN', message: 'You do not have permission to do this' }, null],
    ['remove: a counter', (c) => removeDevice(c, owner, 'counter-back'), { done: true }, ['devices.revoked', { name: 'Back' }]],
    ['remove: the same counter again', (c) => removeDevice(c, owner, 'counter-back'), { code: 'NOT_FOUND', message: 'This PC is not in the list' }, null],
    ['cashier: a removed counter', (c) => assignCounterCashier(c, owner, 'counter-back', null), { code: 'NOT_FOUND', message: 'This PC is not in the list' }, null],
  ];

  it.each(cases)('%s', async (_name, run, outcome, audit) => {
    const actions = ['devices.renamed', 'devices.revoked', 'devices.cashier_assigned'];
    const before = await Promise.all(actions.map((a) => auditRows(ctx, a)));
    const answer = run(ctx);
    if ('code' in outcome) {
      const fieldErrors = outcome.field === undefined ? undefined : { [outcome.field]: [outcome.message] };
      await expect(answer).rejects.toMatchObject({ code: outcome.code, message: outcome.message, ...(fieldErrors ? { details: { fieldErrors } } : {}) });
    } else if ('row' in outcome) {
      expect(await answer).toMatchObject({ ...outcome.row(), updatedAt: ctx.clock.now() });
    } else {
      expect(await answer).toBeUndefined();
    }
    const added = (await Promise.all(actions.map((a) => auditRows(ctx, a)))).flatMap((rows, i) =>
      rows.slice(before[i].length).map((r) => [actions[i], r.details, r.userId]),
    );
    expect(added).toEqual(audit === null ? [] : [[audit[0], audit[1], owner.id]]);
  });

  it('keeps a removed counter readable by id, with its credentials as they were', async () => {
    expect(await readDevice(ctx, 'counter-back')).toMatchObject({ deletedAt: ctx.clock.now() });
    expect(await rowsOf(ctx, 'SELECT device_id, revoked_at FROM device_credentials')).toEqual([['counter-back', null]]);
  });

  it('leaves the row and the audit log as they were when another owner removed the counter first', async () => {
    await addCounter('counter-race', 'Race');
    const racing = testContext(ctx.storeId, {
      wrap: { inject: [{ batch: 1, when: 'before', plan: [sqlStep("UPDATE devices SET deleted_at = 1, updated_at = 1 WHERE id = 'counter-race'")] }] },
    });
    const revoked = (await auditRows(ctx, 'devices.revoked')).length;
    await expect(removeDevice(racing, owner, 'counter-race')).rejects.toBeInstanceOf(GuardFailedError);
    expect(await readDevice(ctx, 'counter-race')).toMatchObject({ deletedAt: 1, updatedAt: 1 });
    expect(await auditRows(ctx, 'devices.revoked')).toHaveLength(revoked);
  });

  it('names PCs, removed ones too, and finds the live main PC', async () => {
    const names = await Promise.all([null, '', 'nowhere', 'counter-back', 'counter-front'].map((id) => deviceNameOf(ctx, id)));
    expect(names).toEqual(['another PC', 'another PC', 'another PC', 'Back', 'back']);
    expect(await mainDevice(ctx)).toMatchObject({ id: mainId, kind: 'main', name: 'Office' });
    expect(await mainDevice(testContext('another-store'))).toBeNull();
    await runSteps(ctx, [queryStep(ctx.db.update(devices).set({ deletedAt: 5 }).where(eq(devices.id, mainId)))]);
    expect(await mainDevice(ctx)).toBeNull();
  });
});
