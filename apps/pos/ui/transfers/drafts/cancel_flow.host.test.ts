// The cancel button's flow against the real program and the hosted backend's stand-in over real
// TLS, with a second branch on a program of its own: a transfer never offered to the cloud is
// cancelled here alone; one the transfer sync offers while the cancel is under way is cancelled
// in the cloud first; with the cloud out of reach, or once the other branch has claimed it, the
// stock stays out and the user is told why.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { startCloudStandIn, type CloudStandIn } from '../../../../../e2e/support/cloud_stand_in.mjs';
import { createQueryBuilder, errorMessage, nativeCommands, uuidV7 } from '../../data';
import { translate } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { rowsOf, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { cancelSentTransfer } from './cancel_flow';
import { createTransferDraft } from './create_draft';
import { sendTransfer } from './send_transfer';
import { setTransferLine } from './transfer_lines';

const TRANSFERS_PATH = '/functions/v1/transfers';
const CLOUD_WAIT = { timeout: 30_000, interval: 100 };

describe('cancelling a sent transfer through the cloud', () => {
  let cloud: CloudStandIn;
  let fh: FrameHost;
  let receiver: Host;
  let receiverStoreId: string;
  let ctx: TestContext;
  let owner: SessionUser;
  let product: SeededProduct;

  const balanceOf = async (batchId: string) => (await rowsOf(ctx, 'SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?', [batchId]))[0][0];
  const transferRow = async (id: string) =>
    (await rowsOf(ctx, 'SELECT status, cloud_status, register_attempted_at IS NOT NULL FROM stock_transfers WHERE id = ?', [id]))[0];
  const cancelRequests = () => fh.sent.filter((c) => c.command === 'transfer_request_cancel').length;

  /** A sent transfer of 4 from a batch of 10; answers both ids. */
  async function sent(toStoreId: string): Promise<{ id: string; batchId: string }> {
    const batch = await seedBatch(ctx, { product, qty: 10 });
    const { id } = await createTransferDraft(ctx, owner, { toStoreId, toStoreName: 'Gulberg' });
    await setTransferLine(ctx, owner, id, { batchId: batch.id, qtyBase: 4 });
    await sendTransfer(ctx, owner, id);
    expect(await balanceOf(batch.id)).toBe(6);
    return { id, batchId: batch.id };
  }

  /** A context whose first plan waits until `act` is done: what happens between the flow's read and its cancel. */
  function withBeforeFirstPlan(act: () => Promise<void>): TestContext {
    const c = testContext(ctx.storeId, { clock: ctx.clockMs });
    const real = c.driver;
    let acted = false;
    c.driver = {
      query: (sql, params, method) => real.query(sql, params, method),
      async batch(steps) {
        if (!acted) {
          acted = true;
          await act();
        }
        return real.batch(steps);
      },
    };
    c.db = createQueryBuilder(c.driver);
    return c;
  }

  /** Runs the sender's transfer sync now and waits until it has offered the transfer. */
  async function offered(id: string): Promise<void> {
    await nativeCommands.cloudSyncNow();
    await vi.waitFor(async () => expect((await transferRow(id))[2]).toBe(1), CLOUD_WAIT);
  }

  beforeAll(async () => {
    cloud = await startCloudStandIn();
    fh = await startFrameHost(cloud.hostOptions());
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    product = await seedProduct(ctx, { name: 'Panadol' });

    receiver = await startHost(cloud.hostOptions());
    await receiver.invoke('startup');
    receiverStoreId = uuidV7(Date.now());
    const step = (sql: string, params: unknown[]) => ({ sql, params, expectChanges: 1 });
    await receiver.invoke('db_batch', { steps: [step("INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", [receiverStoreId])] });
    expect(await receiver.invoke('startup')).toMatchObject({ status: 'ready' });
    // A user allowed to transfer: the receiver's sync then keeps its inbox.
    await receiver.invoke('db_batch', {
      steps: [
        step(
          "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, can_transfers, created_at, updated_at) VALUES ('u-r', ?, 'Rida', 'rida', 'x', 'x', 'cashier', 1, 1, 1)",
          [receiverStoreId],
        ),
      ],
    });
    expect(await receiver.invoke('cloud_link')).toMatchObject({ linked: true });
  });
  afterAll(async () => {
    await fh?.stop();
    await receiver?.stop();
    receiver?.cleanup();
    await cloud?.close();
  });

  it('cancels here alone a transfer never offered to the cloud, and the stock comes back', async () => {
    // Not linked yet: no sync can offer it meanwhile.
    const { id, batchId } = await sent(receiverStoreId);
    const cancelled = await cancelSentTransfer(ctx, owner, id);
    expect(cancelled).toMatchObject({ status: 'cancelled', cloudStatus: 'cancelled' });
    expect(await balanceOf(batchId)).toBe(10);
    expect(cancelRequests()).toBe(0);
  });

  it('asks the cloud first when the sync offered the transfer between the read and the cancel', async () => {
    expect(await nativeCommands.cloudLink()).toMatchObject({ linked: true });
    // On a busy machine the pass the link set going can still be running, and offer a transfer
    // sent now before the race is staged: that one is left as it is, and another one sent.
    let transfer = await sent(receiverStoreId);
    for (let tries = 1; (await transferRow(transfer.id))[2] !== 0; tries += 1) {
      if (tries === 5) throw new Error('a pass already under way offered every transfer as soon as it was sent');
      transfer = await sent(receiverStoreId);
    }
    const { id, batchId } = transfer;
    expect(await transferRow(id)).toEqual(['sent', 'local', 0]);

    const racing = withBeforeFirstPlan(() => offered(id));
    const cancelled = await cancelSentTransfer(racing, owner, id);

    expect(cancelled).toMatchObject({ status: 'cancelled', cloudStatus: 'cancelled' });
    expect(await balanceOf(batchId)).toBe(10);
    expect(cancelRequests()).toBe(1);
    const hub = (await cloud.call('hubTransfers')) as { id: string; status: string }[];
    expect(hub.find((t) => t.id === id)?.status).toBe('cancelled');
  });

  it('tells the user to connect when the cloud cannot be reached, and keeps the stock out', async () => {
    const { id, batchId } = await sent(receiverStoreId);
    cloud.script(TRANSFERS_PATH, { drop: true, times: 50 });
    try {
      await offered(id);
      await expect(cancelSentTransfer(ctx, owner, id)).rejects.toMatchObject({
        code: 'VALIDATION',
        message: 'Connect to the internet to cancel; this transfer may already be visible to the other branch.',
      });
    } finally {
      cloud.reset();
    }
    expect(await transferRow(id)).toEqual(['sent', 'local', 1]);
    expect(await balanceOf(batchId)).toBe(6);
  });

  it('refuses once the other branch has claimed the transfer, and keeps the stock out', async () => {
    const { id, batchId } = await sent(receiverStoreId);
    await nativeCommands.cloudSyncNow();
    await vi.waitFor(async () => expect((await transferRow(id))[1]).toBe('registered'), CLOUD_WAIT);
    await receiver.invoke('transfers_watch', { open: true });
    await vi.waitFor(async () => expect(((await receiver.invoke('transfers_inbox')) as { id: string }[]).map((e) => e.id)).toContain(id), CLOUD_WAIT);
    await receiver.invoke('transfer_claim', { id });

    const failure = await cancelSentTransfer(ctx, owner, id).then(
      (row) => expect.fail(`cancelled: ${JSON.stringify(row)}`),
      (error: unknown) => error,
    );
    expect(errorMessage(failure, translate)).toBe(translate('errors.ALREADY_RECEIVING'));
    expect(await balanceOf(batchId)).toBe(6);
    expect((await transferRow(id)).slice(0, 2)).toEqual(['sent', 'receiving']);
  });
});
