// The stand-in backend's restore: "functions/v1/restore_pull" answers a signed-in, active login
// with its store's copy as the push model keeps it. The body {} asks for the row counts
// ({"counts": {table: rows}}); {"table", "after", "limit"} asks for a page ({"rows": [{"id",
// "payload"}]}, ascending id after the cursor, at most `limit`).
//
// Faults a test can make: counts that name extra tables or lie, rows added as the test writes
// them (null or array payloads included), a row delivered twice, rows given as [id, payload]
// arrays, a page whose connection is dropped, and a synthetic table whose rows are made from
// their index page by page, so a million rows cost no memory.
import { jsonBody, signedIn } from './cloud_accounts_model.mjs';
import { storeRows } from './cloud_push_model.mjs';

export const restorePath = '/functions/v1/restore_pull';

const syntheticIdWidth = 10;
const syntheticId = (index) => `r${String(index).padStart(syntheticIdWidth, '0')}`;

/** A synthetic row: the template with every "{i}" in its texts replaced by the row's index. */
function syntheticPayload(template, index) {
  const payload = {};
  for (const [key, value] of Object.entries(template)) {
    payload[key] = typeof value === 'string' ? value.replaceAll('{i}', String(index)) : value;
  }
  payload.id = syntheticId(index);
  return payload;
}

export function restoreModel(standIn) {
  let countOverrides = {}; // table → count, replacing what the copy holds
  let extraRows = new Map(); // table → Map(id → payload)
  let repeated = new Set(); // `${table}/${id}`
  let asArrays = false;
  let droppedPages = new Map(); // table → page request numbers (1, 2, …) whose connection is dropped
  let pageRequests = new Map(); // table → page requests so far
  let synthetic = new Map(); // table → { count, template }

  // The table's rows as [id, payload], ascending id: the copy, then the test's own rows over it.
  function tableRows(storeId, table) {
    const rows = new Map();
    for (const row of storeRows(standIn, storeId)) {
      if (row.table_name === table) rows.set(row.id, row.payload);
    }
    for (const [id, payload] of extraRows.get(table) ?? []) rows.set(id, payload);
    return [...rows].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  }

  function counts(storeId) {
    const tables = {};
    for (const row of storeRows(standIn, storeId)) tables[row.table_name] = (tables[row.table_name] ?? 0) + 1;
    for (const table of extraRows.keys()) tables[table] = tableRows(storeId, table).length;
    for (const [table, { count }] of synthetic) tables[table] = count;
    return { ...tables, ...countOverrides };
  }

  function page(storeId, table, after, limit) {
    const spec = synthetic.get(table);
    if (spec) {
      const start = after === null ? 1 : Number(after.slice(1)) + 1;
      const rows = [];
      for (let i = start; i <= spec.count && rows.length < limit; i += 1) {
        rows.push([syntheticId(i), syntheticPayload(spec.template, i)]);
      }
      return rows;
    }
    const rows = tableRows(storeId, table).filter(([id]) => after === null || id > after);
    return rows.slice(0, limit);
  }

  standIn.handle(restorePath, (request) => {
    if (request.method !== 'POST') return undefined;
    const who = signedIn(standIn, request);
    if (who.answer) return who.answer;
    const body = jsonBody(request);
    if (body === null) return { status: 400, json: { message: 'the restore body is not a JSON object' } };
    const { storeId } = who.login;
    if (body.table === undefined) return { json: { counts: counts(storeId) } };

    const { table, after = null, limit } = body;
    if (typeof table !== 'string' || (after !== null && typeof after !== 'string') || !Number.isSafeInteger(limit) || limit < 1) {
      return { status: 400, json: { message: 'a page needs a table, a text or null "after" and a positive limit' } };
    }
    const n = (pageRequests.get(table) ?? 0) + 1;
    pageRequests.set(table, n);
    if (droppedPages.get(table)?.has(n)) return { drop: true };

    const rows = [];
    for (const [id, payload] of page(storeId, table, after, limit)) {
      const times = repeated.has(`${table}/${id}`) ? 2 : 1;
      for (let k = 0; k < times; k += 1) rows.push(asArrays ? [id, payload] : { id, payload });
    }
    return { json: { rows } };
  });

  // Control calls, for native tests through the control port as for Node tests.
  standIn.addCall('setRestoreCounts', (overrides) => {
    countOverrides = { ...overrides };
  });
  standIn.addCall('addRestoreRows', (table, rows) => {
    const ids = extraRows.get(table) ?? new Map();
    for (const { id, payload } of rows) ids.set(id, payload);
    extraRows.set(table, ids);
  });
  standIn.addCall('repeatRestoreRow', (table, id) => {
    repeated.add(`${table}/${id}`);
  });
  standIn.addCall('restoreRowsAsArrays', (on) => {
    asArrays = Boolean(on);
  });
  standIn.addCall('dropRestorePage', (table, n) => {
    droppedPages.set(table, new Set([...(droppedPages.get(table) ?? []), Number(n)]));
  });
  standIn.addCall('setSyntheticTable', (table, count, template = {}) => {
    synthetic.set(table, { count: Number(count), template });
  });
  standIn.addCall('resetRestore', () => {
    countOverrides = {};
    extraRows = new Map();
    repeated = new Set();
    asArrays = false;
    droppedPages = new Map();
    pageRequests = new Map();
    synthetic = new Map();
  });
}
