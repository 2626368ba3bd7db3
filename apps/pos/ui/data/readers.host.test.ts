// The page's reads beside the writer, against the real program: a read is answered while
// another read still runs (the test build holds a marked read on its reader until the test lets
// it go), a read after the page's own write sees it, and a restore leaves no reader on the file
// it replaced.
import { readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { addUser, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { nativeCommands } from './commands';

const HOLD = 'held-read';

describe('reads beside the writer', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    fh = await startFrameHost({ settings: { holdReads: HOLD } });
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  const countUsers = async (username: string) =>
    (await ctx.driver.query('SELECT count(*) FROM users WHERE username = ?', [username], 'values')).rows;

  it('answers reads and a write while another read still runs, and the read after the write sees it', async () => {
    let settled = false;
    const held = ctx.driver.query(`SELECT count(*) /* ${HOLD} */ FROM users WHERE username = ?`, ['cashier-h'], 'values');
    void held.finally(() => (settled = true)).catch(() => {});

    expect(await countUsers('cashier-h')).toEqual([[0]]);
    await addUser(ctx, { username: 'cashier-h', role: 'cashier', pin: '4321' });
    expect(await countUsers('cashier-h')).toEqual([[1]]);
    expect(settled).toBe(false);

    writeFileSync(join(fh.host.dirs.data, `${HOLD}.release`), '');
    expect((await held).rows).toEqual([[1]]);
  });

  it('leaves no reader on the file a restore replaced, and reads the restored store after it', async () => {
    const owner = await addUser(ctx, { username: 'owner-r', role: 'owner', pin: '1234' });
    const entry = await nativeCommands.createBackup();
    await addUser(ctx, { username: 'after-backup', role: 'cashier', pin: '5555' });
    // Several reads at once, so that several readers are open on the file about to go.
    const counts = await Promise.all([1, 2, 3].map(() => countUsers('after-backup')));
    expect(counts).toEqual([[[1]], [[1]], [[1]]]);

    await nativeCommands.restoreBackup(entry.path, null, null, owner.id, owner.id);
    expect(await countUsers('after-backup')).toEqual([[0]]);

    // A connection left on the replaced file would hold it open, shown as "(deleted)".
    const fdDir = `/proc/${fh.host.child.pid}/fd`;
    const held = readdirSync(fdDir)
      .map((fd) => {
        try {
          return readlinkSync(join(fdDir, fd));
        } catch {
          return '';
        }
      })
      .filter((target) => target.includes('pharmacy.db') && target.endsWith('(deleted)'));
    expect(held).toEqual([]);
  });
});
