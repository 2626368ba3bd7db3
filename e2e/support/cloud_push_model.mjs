// The stand-in backend's copy of each store: the outbox push keeps every row it receives by
// (table_name, id), the last received winning, for signed-in, active logins only. A test can
// poison a row (every batch holding it is refused with 422, so the client's halving shows without
// scripting each request), ask for a push interval, and lose answers: the rows are applied, then
// the answer is held until released or the connection is dropped. The restore reads the copy.
import { signedIn } from './cloud_accounts_model.mjs';

export const pushPath = '/functions/v1/sync_push';

const copies = new WeakMap(); // stand-in → Map(storeId → Map(row key → row))

const rowKey = (table, id) => `${table}\u0000${id}`;

/** The rows the stand-in holds for `storeId`, in the order they were first received. */
export function storeRows(standIn, storeId) {
  return [...(copies.get(standIn).get(storeId)?.values() ?? [])];
}

export function pushModel(standIn) {
  const stores = new Map();
  copies.set(standIn, stores);
  const poisoned = new Set(); // `${table}/${id}`
  let intervalSecs = null; // null: no "syncIntervalSecs" in the answer
  let holdAnswers = 0;
  let dropAnswers = 0;
  let applied = 0;

  standIn.handle(pushPath, (request) => {
    if (request.method !== 'POST') return undefined;
    const who = signedIn(standIn, request);
    if (who.answer) return who.answer;
    let body;
    try {
      body = JSON.parse(request.body);
    } catch {
      return { status: 400, json: { message: 'the push body is not JSON' } };
    }
    const rows = body !== null && typeof body === 'object' ? body.rows : undefined;
    if (!Array.isArray(rows)) return { status: 400, json: { message: 'the push has no rows' } };
    for (const row of rows) {
      if (poisoned.has(`${row?.table_name}/${row?.id}`)) {
        return { status: 422, json: { message: `row ${row.table_name}/${row.id} rejected` } };
      }
    }
    let copy = stores.get(who.login.storeId);
    if (!copy) {
      copy = new Map();
      stores.set(who.login.storeId, copy);
    }
    for (const row of rows) copy.set(rowKey(row.table_name, row.id), row);
    applied += rows.length;
    const json = intervalSecs === null ? { applied: rows.length } : { applied: rows.length, syncIntervalSecs: intervalSecs };
    if (dropAnswers > 0) {
      dropAnswers -= 1;
      return { drop: true };
    }
    if (holdAnswers > 0) {
      holdAnswers -= 1;
      return { json, hang: true };
    }
    return { json };
  });

  // Control calls, for native tests through the control port as for Node tests.
  standIn.addCall('poisonRow', (table, id) => {
    poisoned.add(`${table}/${id}`);
  });
  standIn.addCall('clearPoison', () => poisoned.clear());
  standIn.addCall('setSyncInterval', (secs) => {
    intervalSecs = secs;
  });
  standIn.addCall('holdNextPushAnswers', (count) => {
    holdAnswers = Number(count);
  });
  standIn.addCall('dropNextPushAnswers', (count) => {
    dropAnswers = Number(count);
  });
  standIn.addCall('storeRows', (storeId) => storeRows(standIn, storeId));
  standIn.addCall('appliedRows', () => applied);
}
