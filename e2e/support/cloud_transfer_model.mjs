// The stand-in backend's transfer hub: the transfers between the branches of a business, as
// the `functions/v1/transfers` operations and the branch list speak of them. A signed-in
// login speaks for its store; every store with a login belongs to one business unless a test
// moves it to another. The hub only speaks the wire format and its codes; how the real
// backend decides is its own affair. Scripted answers come before it, as for every model.
import { signedIn, signedInObject } from './cloud_accounts_model.mjs';
import { storeRows } from './cloud_push_model.mjs';

export const transfersPath = '/functions/v1/transfers';
export const branchesPath = '/rest/v1/rpc/client_branches';

const defaultBusiness = 'business-1';
const mostLines = 1000;

const refusal = (status, error, message) => ({ status, json: { error, message } });
const unknown = () => ({ status: 404, json: { message: 'no such transfer' } });

// Keys ascending at every level, so that two payloads compare by content alone.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value);
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isSummary = (v) =>
  isObject(v) &&
  Object.keys(v).length === 2 &&
  Number.isSafeInteger(v.totalCostLost) &&
  Number.isSafeInteger(v.totalCostReceived);

function stateOf(t) {
  return {
    id: t.id,
    transferNo: t.payload.transferNo ?? '',
    fromStoreId: t.from,
    toStoreId: t.to,
    status: t.status,
    registeredAt: t.registeredAt,
    claimedAt: t.claimedAt,
    receivedAt: t.receivedAt,
    cancelledAt: t.cancelledAt,
    receiptSummary: t.summary,
  };
}

export function transferModel(standIn) {
  const transfers = new Map(); // id → { id, from, to, payload, status, claimer, times…, summary }
  const business = new Map(); // storeId → business id (default: the one business)
  const names = new Map(); // storeId → a name a test gave the branch

  const businessOf = (storeId) => business.get(storeId) ?? defaultBusiness;
  // The name the branch list shows: the one the store's own pushed row carries, else one a test
  // gave it, else the id (a store the cloud knows by its login alone).
  function nameOf(storeId) {
    const row = storeRows(standIn, storeId).find((r) => r.table_name === 'store' && r.id === storeId);
    const synced = typeof row?.payload?.store_name === 'string' ? row.payload.store_name.trim() : '';
    return synced !== '' ? synced : (names.get(storeId) ?? storeId);
  }
  async function branchesOf(storeId) {
    const stores = new Set((await standIn.call('logins')).map((login) => login.storeId));
    for (const id of business.keys()) stores.add(id);
    return [...stores].filter((id) => businessOf(id) === businessOf(storeId)).sort();
  }

  async function register(store, payload, now) {
    if (!isObject(payload) || typeof payload.id !== 'string' || !Array.isArray(payload.lines)) {
      return refusal(422, 'BAD_PAYLOAD', 'the payload is not a transfer');
    }
    const destinations = await branchesOf(store);
    if (payload.fromStoreId !== store || payload.toStoreId === store || !destinations.includes(payload.toStoreId)) {
      return refusal(422, 'BAD_DESTINATION', 'the transfer does not go to another branch of this business');
    }
    if (payload.lines.length > mostLines) return refusal(422, 'PAYLOAD_TOO_LARGE', 'a transfer carries at most 1000 lines');
    const known = transfers.get(payload.id);
    if (known) {
      if (known.from !== store || canonical(known.payload) !== canonical(payload)) {
        return refusal(409, 'PAYLOAD_MISMATCH', 'this transfer was registered with another content');
      }
      return { json: stateOf(known) };
    }
    const t = {
      id: payload.id,
      from: store,
      to: payload.toStoreId,
      payload,
      status: 'sent',
      claimer: null,
      registeredAt: now,
      claimedAt: null,
      receivedAt: null,
      cancelledAt: null,
      summary: null,
    };
    transfers.set(t.id, t);
    return { json: stateOf(t) };
  }

  function claim(store, t, now) {
    if (t.status === 'cancelled' || t.to !== store || (t.claimer !== null && t.claimer !== store)) {
      return refusal(409, 'ALREADY_TAKEN', 'another branch has taken this transfer');
    }
    if (t.claimer === null) {
      t.claimer = store;
      t.status = 'receiving';
      t.claimedAt = now;
    }
    return { json: { ...stateOf(t), payload: t.payload } };
  }

  function complete(store, t, summary, now) {
    if (!isSummary(summary)) return refusal(422, 'BAD_SUMMARY', 'the summary is {totalCostLost, totalCostReceived}');
    if (t.claimer === store && t.status === 'receiving') {
      t.status = 'received';
      t.receivedAt = now;
      t.summary = summary;
      return { json: stateOf(t) };
    }
    if (t.claimer === store && t.status === 'received' && canonical(t.summary) === canonical(summary)) {
      return { json: stateOf(t) };
    }
    return refusal(409, 'NOT_RECEIVING', 'this transfer is not being received by this branch');
  }

  function cancel(t, now) {
    if (t.status === 'receiving' || t.status === 'received') {
      return refusal(409, 'ALREADY_RECEIVING', 'the receiving branch has started receiving this transfer');
    }
    if (t.status === 'sent') {
      t.status = 'cancelled';
      t.cancelledAt = now;
    }
    return { json: stateOf(t) };
  }

  function inboxItem(t) {
    return {
      id: t.id,
      transferNo: t.payload.transferNo ?? '',
      fromStoreId: t.from,
      fromStoreName: typeof t.payload.fromStoreName === 'string' ? t.payload.fromStoreName : '',
      sentAt: t.payload.sentAt ?? t.registeredAt,
      registeredAt: t.registeredAt,
      totalCost: t.payload.totalCost ?? 0,
      claimed: t.status === 'receiving',
      claimedAt: t.claimedAt,
    };
  }

  standIn.handle(transfersPath, async (request) => {
    if (request.method !== 'POST') return undefined;
    const asked = signedInObject(standIn, request, 'the body');
    if (asked.answer) return asked.answer;
    const { body } = asked;
    const store = asked.login.storeId;
    const now = Date.now();
    switch (body.op) {
      case 'register':
        return register(store, body.payload, now);
      case 'outbox':
        return { json: [...transfers.values()].filter((t) => t.from === store).map(stateOf) };
      case 'inbox':
        return {
          json: [...transfers.values()]
            .filter((t) => t.to === store && (t.status === 'sent' || t.status === 'receiving'))
            .map(inboxItem),
        };
      case 'claim':
      case 'complete':
      case 'cancel': {
        const t = typeof body.id === 'string' ? transfers.get(body.id) : undefined;
        if (!t) return unknown();
        if (body.op === 'claim') return claim(store, t, now);
        if (body.op === 'complete') return complete(store, t, body.summary, now);
        return t.from === store ? cancel(t, now) : unknown();
      }
      default:
        return { status: 400, json: { message: `no operation "${body.op}"` } };
    }
  });

  standIn.handle(branchesPath, async (request) => {
    if (request.method !== 'POST') return undefined;
    const who = signedIn(standIn, request);
    if (who.answer) return who.answer;
    const stores = await branchesOf(who.login.storeId);
    return { json: stores.map((storeId) => ({ storeId, name: nameOf(storeId) })) };
  });

  // Control calls, for native tests through the control port as for Node tests.
  standIn.addCall('setBusiness', (storeId, id) => {
    business.set(storeId, id);
  });
  standIn.addCall('setStoreName', (storeId, name) => {
    names.set(storeId, name);
  });
  standIn.addCall('hubTransfers', () => [...transfers.values()].map((t) => ({ ...stateOf(t), payload: t.payload })));
}
