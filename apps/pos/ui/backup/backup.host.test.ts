// The backup commands and the external-copy record against the real program: a backup made
// here restores through the serve host, and the copy record is one plan with its audit row.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands } from '../data';
import { addUser, auditRows, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { loadExternalCopyState, recordExternalCopy } from './external_copy';

describe('backups through the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('restores a backup made by create_backup and answers the restore result', async () => {
    const owner = await addUser(ctx, { username: 'owner-r', role: 'owner', pin: '1234' });
    const entry = await nativeCommands.createBackup();
    expect(entry.kind).toBe('manual');
    // A row the backup does not hold: the restore takes it away.
    await addUser(ctx, { username: 'after-backup', role: 'cashier', pin: '5555' });

    const result = await nativeCommands.restoreBackup(entry.path, null, null, owner.id, owner.id);
    expect(Object.keys(result)).toEqual(['backupCreatedAt', 'safetyBackup', 'auditWritten']);
    expect(result.backupCreatedAt).toBe(entry.createdAt);
    expect(result.safetyBackup).toMatch(/pre-restore-\d{8}-\d{6}\.qivbak$/);
    expect(result.auditWritten).toBe(true);

    const left = await ctx.driver.query("SELECT count(*) FROM users WHERE username = 'after-backup'", [], 'values');
    expect(left.rows).toEqual([[0]]);
    const audits = await auditRows(ctx, 'backup.restored');
    expect(audits).toHaveLength(1);
    expect(audits[0]).toMatchObject({ userId: owner.id, approvedBy: owner.id, details: { source: entry.name, backupCreatedAt: entry.createdAt } });
  });

  it('refuses a mistyped path before anything runs', async () => {
    const path = 1 as unknown as string;
    await expect(nativeCommands.restoreBackup(path, null, null, null, null)).rejects.toBe(
      'invalid args `path` for command `restore_backup`: invalid type: integer `1`, expected a string',
    );
  });

  it('records an external copy only for a user who may, replacing the earlier record', async () => {
    const cashier = await addUser(ctx, { username: 'cashier-x', role: 'cashier', pin: '2222' });
    const owner = await addUser(ctx, { username: 'owner-x', role: 'owner', pin: '3333' });
    expect(await loadExternalCopyState(ctx)).toEqual({ externalDir: null, lastExternalAt: null });

    await expect(recordExternalCopy(ctx, cashier, '/media/usb')).rejects.toMatchObject({ code: 'FORBIDDEN' });
    expect(await loadExternalCopyState(ctx)).toEqual({ externalDir: null, lastExternalAt: null });
    expect(await auditRows(ctx, 'backup.copied_external')).toHaveLength(0);

    await recordExternalCopy(ctx, owner, '/media/usb');
    expect(await loadExternalCopyState(ctx)).toEqual({ externalDir: '/media/usb', lastExternalAt: ctx.clockMs.ms });
    ctx.clockMs.ms += 60_000;
    await recordExternalCopy(ctx, owner, '/media/other');
    expect(await loadExternalCopyState(ctx)).toEqual({ externalDir: '/media/other', lastExternalAt: ctx.clockMs.ms });
    const audits = await auditRows(ctx, 'backup.copied_external');
    expect(audits.map((a) => a.details)).toEqual([{ dir: '/media/usb' }, { dir: '/media/other' }]);
    expect(audits[0].userId).toBe(owner.id);
  });
});
