// A finished store for browser tests, made through the real program: the first-run choice's
// store id, the page's own boot (store row, cash account, this PC's row), then users with
// secrets hashed by the program's hash_secret and the store marked as set up. Tests that are
// about the wizard itself drive it through the page instead.
import { randomBytes } from 'node:crypto';

export const DEFAULT_OWNER = Object.freeze({
  name: 'Amna Raza',
  username: 'amna',
  password: 'owner-pass-1',
  pin: '1357',
});

/** A time-ordered id, the form every row id of the store takes. */
export function uuidV7(nowMs = Date.now()) {
  const bytes = randomBytes(16);
  let ms = Math.max(0, Math.trunc(nowMs));
  for (let i = 5; i >= 0; i -= 1) {
    bytes[i] = ms % 256;
    ms = Math.floor(ms / 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = bytes.toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** Runs write steps ({sql, params, expectChanges?}) as one plan; answers the change counts. */
export function runSteps(host, steps) {
  return host.invoke('db_batch', { steps: steps.map((s) => ({ params: [], ...s })) });
}

/** Rows of a read, as lists of column values. */
export function queryRows(host, sql, params = []) {
  return host.invoke('db_query', { sql, params, method: 'all' });
}

/** The audit rows of one action, oldest first, with parsed details. */
export async function auditRows(host, action) {
  const rows = await queryRows(
    host,
    'SELECT user_id, approved_by, entity, entity_id, details FROM audit_log WHERE action = ? ORDER BY created_at, rowid',
    [action],
  );
  return rows.map(([userId, approvedBy, entity, entityId, details]) => ({
    userId,
    approvedBy,
    entity,
    entityId,
    details: JSON.parse(String(details)),
  }));
}

/**
 * Opens a tab on the program: the first visit carries the token in the address (the page moves
 * it into the tab's session storage), then the boot decides the route. With a path, the tab
 * goes there after the boot. Answers the page.
 */
export async function openApp(browser, host, path = null) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await waitForBoot(page);
  if (path !== null) await page.goto(`${host.origin}${path}`);
  return page;
}

/** Waits until the boot has left "/" for the route it decided. */
export async function waitForBoot(page) {
  await page.waitForURL((url) => url.pathname !== '/', { timeout: 20_000 });
}

async function addUserSteps(host, storeId, user, role, at) {
  const [passwordHash, pinHash] = await Promise.all([
    host.invoke('hash_secret', { secret: user.password }),
    host.invoke('hash_secret', { secret: user.pin }),
  ]);
  const id = uuidV7(at);
  const maxDiscountBps = role === 'owner' ? 10_000 : (user.maxDiscountBps ?? 0);
  return {
    user: { ...user, id, role, maxDiscountBps },
    step: {
      sql:
        'INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, max_discount_bps, is_active, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)',
      params: [id, storeId, user.name, user.username, passwordHash, pinHash, role, maxDiscountBps, at, at],
      expectChanges: 1,
    },
  };
}

/**
 * Makes a finished store with its owner and the given cashiers ({name, username, password,
 * pin, maxDiscountBps?}). Answers { storeId, owner, cashiers, page }, the users with their ids;
 * the page is left on the sign-in screen.
 */
export async function setUpStore(host, browser, { owner = DEFAULT_OWNER, cashiers = [], storeChanges = {} } = {}) {
  const before = await host.invoke('startup');
  if (before.status !== 'noStore') throw new Error(`setUpStore wants a PC without a store, got ${JSON.stringify(before)}`);
  const now = Date.now();
  await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [uuidV7(now)], expectChanges: 1 }]);
  const started = await host.invoke('startup');
  if (started.status !== 'ready') throw new Error(`the store did not open: ${JSON.stringify(started)}`);
  const storeId = started.storeId;

  // The page's boot makes the store row, the cash account and this PC's row, as on a real first run.
  const page = await openApp(browser, host);
  await page.waitForURL((url) => url.pathname.startsWith('/setup'), { timeout: 20_000 });

  const made = await Promise.all([
    addUserSteps(host, storeId, owner, 'owner', now),
    ...cashiers.map((c, i) => addUserSteps(host, storeId, c, 'cashier', now + 1 + i)),
  ]);
  const changes = Object.entries(storeChanges);
  await runSteps(host, [
    ...made.map((m) => m.step),
    {
      sql: `UPDATE store SET setup_completed_at = ?, updated_at = ?${changes.map(([column]) => `, ${column} = ?`).join('')} WHERE store_id = ?`,
      params: [now, now, ...changes.map(([, value]) => value), storeId],
      expectChanges: 1,
    },
  ]);
  await page.goto(`${host.origin}/`);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });
  return { storeId, owner: made[0].user, cashiers: made.slice(1).map((m) => m.user), page };
}

/** On the sign-in screen: chooses the user's tile and types the PIN (the fourth digit submits). */
export async function signInWithPin(page, user, pin = user.pin) {
  if (new URL(page.url()).pathname !== '/login') await page.waitForURL((url) => url.pathname === '/login');
  await page.getByRole('button', { name: new RegExp(user.name) }).first().click();
  await page.keyboard.type(pin);
}
