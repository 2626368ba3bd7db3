// The six transfer commands through the real program in serve mode, against the hosted backend's
// stand-in over real TLS. First what each answers on a main PC that is linked, one that is not,
// and one built without cloud settings. Then the road of one transfer between two linked
// branches: the sender's worker registers it, the receiver's opened transfers screen brings it
// into its inbox at once, the receiver claims it, books a receipt, completes it, and the
// sender's worker sees it received. A branch whose only user is its owner gets its inbox too,
// the sender listed under the name its store row carried to the cloud. Last, a counter: it keeps
// the watch signal to itself and refuses the rest before anything is sent, even with its main PC
// out of reach.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { branchesPath, transfersPath } from '../support/cloud_transfer_model.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { eventually } from '../support/settled.mjs';
import { queryRows, runSteps, uuidV7 } from '../support/store.mjs';

const MAIN_PC_ONLY = { code: 'MAIN_PC_ONLY', message: 'This is done on the main PC' };
const NOT_CONFIGURED = { code: 'CLOUD_NOT_CONFIGURED', message: 'cloud backup is not set up in this build of the app' };
const NOT_LINKED = { code: 'CLOUD_NOT_LINKED', message: 'this computer is not linked to cloud backup' };
const NOT_FOUND = { code: 'TRANSFER_NOT_FOUND', message: "this transfer is not in this branch's inbox" };
const NOT_RECEIVED = {
  code: 'TRANSFER_NOT_RECEIVED',
  message: 'receive this transfer first: the cloud completion records the local receipt',
};

const failureOf = (promise) => promise.then((v) => assert.fail(`the command answered ${JSON.stringify(v)}`), (e) => e);
const answerOf = (promise) => promise.catch((e) => ({ failed: e }));
const cloudCalls = (cloud) => cloud.requests().filter((r) => r.path === transfersPath || r.path === branchesPath);

async function openNewStore(host) {
  assert.equal((await host.invoke('startup')).status, 'noStore');
  const storeId = uuidV7();
  await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [storeId], expectChanges: 1 }]);
  assert.equal((await host.invoke('startup')).status, 'ready');
  return storeId;
}

/** A PC with a store; linked to the cloud when asked. */
async function startPc(options, { link = false } = {}) {
  const host = await startHost(options);
  const storeId = await openNewStore(host);
  if (link) assert.equal((await host.invoke('cloud_link')).linked, true);
  return { host, storeId };
}

/**
 * Two PCs of two branches, each with its store and linked to one cloud, for the tests of a
 * describe block: started before its tests and stopped after them. Their fields are set once
 * the block's own `before` hooks run.
 */
function twoLinkedBranches() {
  const branches = { cloud: null, sender: null, receiver: null };
  before(async () => {
    branches.cloud = await startCloudStandIn();
    branches.sender = await startPc(branches.cloud.hostOptions(), { link: true });
    branches.receiver = await startPc(branches.cloud.hostOptions(), { link: true });
  });
  after(async () => {
    for (const pc of [branches.sender, branches.receiver]) {
      await pc?.host.stop();
      pc?.host.cleanup();
    }
    await branches.cloud?.close();
  });
  return branches;
}

/** What the page's send leaves: a numbered transfer whose stock has left, with one line. */
function sentTransferSteps(storeId, toStoreId, id) {
  const snapshot = JSON.stringify({ batchNo: 'B-1', productName: 'Paracetamol', strength: '500 mg' });
  return [
    {
      sql:
        "INSERT INTO stock_transfers (id, store_id, transfer_no, to_store_id, to_store_name, status, total_cost, created_by, sent_at, created_at, updated_at) VALUES (?, ?, 'TRF-2026-000001', ?, 'Gulberg', 'sent', 1500, 'u-1', 1000, 1000, 1000)",
      params: [id, storeId, toStoreId],
      expectChanges: 1,
    },
    {
      sql:
        "INSERT INTO stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, unit_cost_base, snapshot_json, created_at, updated_at) VALUES (?, ?, ?, 'p-1', 'b-1', 10, 1500000, ?, 1000, 1000)",
      params: [uuidV7(), storeId, id, snapshot],
      expectChanges: 1,
    },
  ];
}

describe('the transfer commands on a main PC', () => {
  let cloud;
  const pcs = {};
  before(async () => {
    cloud = await startCloudStandIn();
    pcs.linked = await startPc(cloud.hostOptions(), { link: true });
    pcs.unlinked = await startPc(cloud.hostOptions());
    pcs.noCloud = await startPc({});
  });
  after(async () => {
    for (const pc of Object.values(pcs)) {
      await pc.host.stop();
      pc.host.cleanup();
    }
    await cloud?.close();
  });

  test('each answers for real, linked, not linked and without cloud settings', async () => {
    const id = uuidV7();
    const cases = [
      // command, arguments, linked, not linked, no cloud client
      ['client_branches', {}, 'branches', NOT_LINKED, NOT_LINKED],
      ['transfers_inbox', {}, [], [], []],
      ['transfers_watch', { open: true }, null, null, null],
      ['transfers_watch', { open: false }, null, null, null],
      ['transfer_claim', { id }, NOT_FOUND, NOT_FOUND, NOT_CONFIGURED],
      ['transfer_complete', { id, summary: null }, NOT_RECEIVED, NOT_RECEIVED, NOT_CONFIGURED],
      ['transfer_request_cancel', { id }, NOT_FOUND, NOT_FOUND, NOT_CONFIGURED],
    ];
    for (const [command, args, ...expected] of cases) {
      for (const [which, want] of [['linked', expected[0]], ['unlinked', expected[1]], ['noCloud', expected[2]]]) {
        const pc = pcs[which];
        const answer = await answerOf(pc.host.invoke(command, args));
        const wanted = want === 'branches' ? [{ name: pc.storeId, storeId: pc.storeId }] : want;
        if (want?.code) assert.deepEqual(answer.failed, wanted, `${command} ${which}`);
        else assert.deepEqual(answer, wanted, `${command} ${which}`);
      }
    }
    // Only the linked PC's branch list reached the cloud; nothing asked about a transfer no inbox holds.
    assert.deepEqual(cloudCalls(cloud).map((r) => r.path), [branchesPath]);
  });

  test('arguments of another type are refused by the channel before the command runs', async () => {
    for (const [command, args] of [['transfer_claim', {}], ['transfer_claim', { id: 5 }], ['transfer_complete', { id: 'x' }], ['transfers_watch', {}]]) {
      const failure = await failureOf(pcs.linked.host.invoke(command, args));
      assert.equal(typeof failure, 'string', `${command} ${JSON.stringify(args)}: ${JSON.stringify(failure)}`);
      assert.match(failure, new RegExp(`^invalid args \`\\w+\` for command \`${command}\``));
    }
  });
});

describe('one transfer between two linked branches', () => {
  const pair = twoLinkedBranches();
  let sender;
  let receiver;
  const id = uuidV7();
  before(() => ({ sender, receiver } = pair));

  test('is registered, offered, claimed, completed and seen received by the sender', async () => {
    const branches = await receiver.host.invoke('client_branches');
    assert.deepEqual(
      branches,
      [sender.storeId, receiver.storeId].sort().map((storeId) => ({ name: storeId, storeId })),
    );

    await runSteps(sender.host, sentTransferSteps(sender.storeId, receiver.storeId, id));
    await sender.host.invoke('cloud_sync_now');
    await eventually(async () => assert.deepEqual(await queryRows(sender.host, 'SELECT cloud_status FROM stock_transfers'), [['registered']]));

    // Opening the transfers screen makes the receiver's inbox fetch due at once.
    await runSteps(receiver.host, [
      {
        sql: "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, can_transfers, created_at, updated_at) VALUES ('u-r', ?, 'Rida', 'rida', 'x', 'x', 'cashier', 1, 1, 1)",
        params: [receiver.storeId],
        expectChanges: 1,
      },
    ]);
    assert.equal(await receiver.host.invoke('transfers_watch', { open: true }), null);
    const [entry] = await eventually(async () => {
      const inbox = await receiver.host.invoke('transfers_inbox');
      assert.equal(inbox.length, 1);
      return inbox;
    });
    assert.deepEqual(entry, {
      claimed: false,
      claimedAt: null,
      completed: false,
      fromStoreId: sender.storeId,
      fromStoreName: '',
      id,
      sentAt: 1000,
      totalCost: 1500,
      transferNo: 'TRF-2026-000001',
    });

    const payload = await receiver.host.invoke('transfer_claim', { id });
    assert.equal(payload.id, id);
    assert.equal(payload.toStoreId, receiver.storeId);
    assert.deepEqual(payload.lines.map((l) => [l.qtyBase, l.unitCostBase, l.snapshot.productName]), [[10, 1500000, 'Paracetamol']]);
    const claims = () => pair.cloud.requests().filter((r) => r.path === transfersPath && JSON.parse(r.body).op === 'claim').length;
    assert.equal(claims(), 1);
    assert.deepEqual(await receiver.host.invoke('transfer_claim', { id }), payload);
    assert.equal(claims(), 1, 'a repeated claim is answered from the inbox');

    await runSteps(receiver.host, [
      {
        sql: "INSERT INTO stock_transfer_receipts (id, store_id, receipt_no, transfer_id, from_store_id, from_store_name, total_cost_received, total_cost_lost, received_by, created_at, updated_at) VALUES (?, ?, 'TRR-2026-000001', ?, ?, '', 1200, 300, 'u-r', 2000, 2000)",
        params: [uuidV7(), receiver.storeId, id, sender.storeId],
        expectChanges: 1,
      },
    ]);
    const mismatch = await failureOf(receiver.host.invoke('transfer_complete', { id, summary: { totalCostLost: 300, totalCostReceived: 1200.5 } }));
    assert.deepEqual(mismatch, { code: 'TRANSFER_SUMMARY_MISMATCH', message: 'the receipt summary does not match the local receipt' });
    const state = await receiver.host.invoke('transfer_complete', { id, summary: { totalCostLost: 300, totalCostReceived: 1200 } });
    assert.equal(state.status, 'received');
    assert.deepEqual(state.receiptSummary, { totalCostLost: 300, totalCostReceived: 1200 });
    const marker = await receiver.host.invoke('transfer_complete', { id, summary: {} });
    assert.deepEqual(Object.keys(marker), ['completedAt', 'id', 'status']);
    assert.deepEqual([marker.id, marker.status], [id, 'received']);
    assert.equal((await receiver.host.invoke('transfers_inbox'))[0].completed, true);

    await sender.host.invoke('cloud_sync_now');
    await eventually(async () =>
      assert.deepEqual(await queryRows(sender.host, 'SELECT cloud_status, received_summary_json FROM stock_transfers'), [
        ['received', '{"totalCostLost":300,"totalCostReceived":1200}'],
      ]),
    );
    assert.deepEqual(await failureOf(receiver.host.invoke('transfer_claim', { id })), {
      code: 'TRANSFER_ALREADY_RECEIVED',
      message: 'this transfer was already received',
    });
  });
});

describe('a branch run by its owner alone', () => {
  const pair = twoLinkedBranches();
  let sender;
  let receiver;
  const id = uuidV7();
  before(() => ({ sender, receiver } = pair));

  test("receives the other branch's transfer in its inbox, the sender listed under its own name", async () => {
    // The sender's name, entered on its store page, reaches the cloud with its store row.
    await runSteps(sender.host, [
      {
        sql: "INSERT INTO store (id, store_id, store_name, created_at, updated_at) VALUES (?, ?, 'Model Town', 1, 1)",
        params: [sender.storeId, sender.storeId],
        expectChanges: 1,
      },
      ...sentTransferSteps(sender.storeId, receiver.storeId, id),
    ]);
    await sender.host.invoke('cloud_sync_now');
    // A pass already under way may register the transfer before a later one pushes the store row.
    const storeRowsUnsent = "SELECT count(*) FROM outbox WHERE table_name = 'store' AND synced_at IS NULL";
    await eventually(async () =>
      assert.deepEqual(await queryRows(sender.host, `SELECT cloud_status, (${storeRowsUnsent}) FROM stock_transfers`), [['registered', 0]]),
    );
    const branches = await receiver.host.invoke('client_branches');
    assert.deepEqual(branches.find((b) => b.storeId === sender.storeId), { name: 'Model Town', storeId: sender.storeId });

    // Its one user is its owner, who may always transfer though the column says otherwise.
    await runSteps(receiver.host, [
      {
        sql: "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, can_transfers, created_at, updated_at) VALUES ('u-o', ?, 'Owner', 'owner', 'x', 'x', 'owner', 0, 1, 1)",
        params: [receiver.storeId],
        expectChanges: 1,
      },
    ]);
    assert.equal(await receiver.host.invoke('transfers_watch', { open: true }), null);
    const [entry] = await eventually(async () => {
      const inbox = await receiver.host.invoke('transfers_inbox');
      assert.equal(inbox.length, 1);
      return inbox;
    });
    assert.deepEqual([entry.id, entry.fromStoreId, entry.fromStoreName, entry.transferNo], [id, sender.storeId, 'Model Town', 'TRF-2026-000001']);
  });
});

describe('a counter', () => {
  let cloud;
  let shop;
  before(async () => {
    cloud = await startCloudStandIn();
    shop = await startLanHosts({ counters: ['Till 1'], throughProxy: true, hostOptions: cloud.hostOptions() });
    await shop.main.host.invoke('cloud_link');
  });
  after(async () => {
    await shop?.close();
    await cloud?.close();
  });

  test('answers the watch signal itself and refuses the rest, its main PC out of reach', async () => {
    const counter = shop.counters[0].host;
    await shop.proxy.refuse();
    await shop.proxy.reset();
    const { forwarded } = await shop.proxy.stats();
    const before = cloudCalls(cloud).length;
    assert.equal(await counter.invoke('transfers_watch', { open: true }), null);
    assert.equal(await counter.invoke('transfers_watch', { open: false }), null);
    const id = uuidV7();
    for (const [command, args] of [
      ['client_branches', {}],
      ['transfers_inbox', {}],
      ['transfer_claim', { id }],
      ['transfer_complete', { id, summary: null }],
      ['transfer_request_cancel', { id }],
    ]) {
      assert.deepEqual(await failureOf(counter.invoke(command, args)), MAIN_PC_ONLY, command);
    }
    assert.equal((await shop.proxy.stats()).forwarded, forwarded);
    assert.equal(cloudCalls(cloud).length, before);
  });
});
