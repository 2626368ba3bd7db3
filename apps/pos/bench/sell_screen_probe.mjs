// The selling screen as the benches drive it in Chromium: a probe in the page that stamps the
// keydown and resolves once its marks are painted, a scan until its row and Amount are painted,
// F9 until the sale's banner is, the cart filled untimed, the codes of products that sell without
// a prompt, and the screen opened on a copy of a store with the cashier's shift open. Used by
// sell_screen_bench.mjs and sell_while_busy_bench.mjs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { copySandbox, startHost } from '../../../e2e/host-launcher.mjs';
import { openShiftStep } from '../../../e2e/support/sell_fixture.mjs';
import { queryRows, runSteps, signInWithPin } from '../../../e2e/support/store.mjs';

export const CASHIER = { name: 'Cashier 1', pin: '1739' };

const BOOT_WAIT_MS = 300_000;

export const percentile = (sorted, q) => sorted[Math.max(Math.ceil(q * sorted.length), 1) - 1];
export function figures(samples) {
  const s = [...samples].sort((a, b) => a - b);
  return { p50: percentile(s, 0.5), p95: percentile(s, 0.95), max: s[s.length - 1] };
}
/** In the page: the keydown stamps, and a watch that resolves once its marks are painted. */
export function installProbe() {
  window.__bench = { keyAt: 0 };
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'F9') window.__bench.keyAt = e.timeStamp;
  }, true);
  /** Resolves with the time of the first frame where each check (in order) holds. */
  window.__bench.watch = (checks) =>
    new Promise((resolve) => {
      const times = [];
      let pending = false;
      const look = () => {
        if (pending || times.length === checks.length || !checks[times.length]()) return;
        pending = true;
        // The frame's callbacks run before it is painted: what holds now is in that frame.
        requestAnimationFrame(() => {
          const at = performance.now();
          while (times.length < checks.length && checks[times.length]()) times.push(at);
          pending = false;
          if (times.length === checks.length) {
            observer.disconnect();
            resolve({ keyAt: window.__bench.keyAt, times });
          } else look();
        });
      };
      const observer = new MutationObserver(look);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
}

/** Arms a watch in the page for a scan: a new row, then its Amount; answers it unresolved. */
function armScan(page) {
  return page.evaluate(() => {
    const rows = () => [...document.querySelectorAll('[data-testid="cart-row"]')];
    const before = new Set(rows());
    const added = () => rows().find((r) => !before.has(r));
    window.__bench.done = window.__bench.watch([
      () => added() !== undefined,
      () => /\d/.test(added()?.querySelector('[data-testid="line-amount"]')?.textContent ?? ''),
    ]).then((r) => {
      added().dataset.benchNew = '';
      return r;
    });
  });
}

/** A scan as a scanner types it; `entered` is called as Enter goes down. */
export async function scanUntilPriced(page, code, entered = () => {}) {
  await armScan(page);
  await page.keyboard.type(code, { delay: 8 });
  entered();
  await page.keyboard.press('Enter');
  const { keyAt, times } = await page.evaluate(() => window.__bench.done);
  return { t1: times[0] - keyAt, t2: times[1] - keyAt };
}

/** Takes the new line out again (not timed), so that the next scan meets the same cart. */
export async function removeNewLine(page, lines) {
  await page.locator('[data-bench-new] td').first().click();
  await page.keyboard.press('Delete');
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="cart-row"]').length === n, lines);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
}

export async function sell(page) {
  await page.evaluate(() => {
    const banner = () => document.querySelector('[data-testid="sale-banner"]')?.textContent ?? '';
    const before = banner();
    window.__bench.done = window.__bench.watch([() => banner() !== '' && banner() !== before]);
  });
  await page.keyboard.press('F9');
  const { keyAt, times } = await page.evaluate(() => window.__bench.done);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 0);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  return times[0] - keyAt;
}

/** Codes of products in stock with no prompt on a scan (no prescription, not controlled). */
export const POOL = 1_000;
export async function sellableCodes(host, count) {
  const rows = await queryRows(
    host,
    'SELECT min(pb.code) FROM product_barcodes pb JOIN products p ON p.id = pb.product_id JOIN product_units u ON u.id = pb.unit_id ' +
      'WHERE pb.deleted_at IS NULL AND p.deleted_at IS NULL AND p.is_active = 1 AND p.rx_required = 0 AND p.controlled = 0 ' +
      'AND u.deleted_at IS NULL AND u.can_sell = 1 AND (SELECT coalesce(sum(bb.qty_on_hand), 0) FROM batches b ' +
      "JOIN batch_balances bb ON bb.batch_id = b.id WHERE b.product_id = p.id AND b.status = 'active' AND b.deleted_at IS NULL " +
      'AND b.expiry > ?) >= 30 * u.factor GROUP BY p.id ORDER BY p.id LIMIT ?',
    [Date.now() + 90 * 86_400_000, count],
  );
  if (rows.length < count) throw new Error(`only ${rows.length} products to scan, ${count} wanted`);
  return rows.map(([code]) => String(code));
}

/** Serves a copy of the store with the cashier's shift open; answers the host and a signed-in page. */
export async function openSellingScreen(browser, { executable, storeDir, cupsServer, queue = '' }) {
  const root = mkdtempSync(join(tmpdir(), 'qiv-sell-bench-'));
  // The database, the machine key that opens it and the facts of the PC that made it; the rest
  // (sockets, settings) is the run's own.
  const dirs = copySandbox(join(storeDir, 'sandbox'), root);
  const host = await startHost({ executable, dirs, ...(cupsServer ? { cupsServer } : {}) });
  let page = null;
  const close = async () => {
    try {
      await page?.close();
    } finally {
      await host.stop();
      rmSync(root, { recursive: true, force: true });
    }
  };
  try {
    page = await browser.context.newPage();
    await page.addInitScript(installProbe);
    await page.setViewportSize({ width: 1366, height: 800 });
    await page.goto(host.url);
    // The boot checks the whole store and, at a day's first start, backs it up: on the year-long
    // store (3 GB) that alone can take about a minute.
    await page.waitForURL((url) => url.pathname !== '/', { timeout: BOOT_WAIT_MS });
    const [[storeId]] = await queryRows(host, 'SELECT store_id FROM store');
    const [[userId]] = await queryRows(host, 'SELECT id FROM users WHERE name = ?', [CASHIER.name]);
    const [[pcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
    await runSteps(host, [
      { sql: 'UPDATE devices SET auto_print = ?, printer_name = ? WHERE id = ?', params: [cupsServer ? 1 : 0, cupsServer ? queue : '', pcId] },
      {
        sql: 'UPDATE store SET auto_print = ?, setup_completed_at = coalesce(setup_completed_at, ?) WHERE store_id = ?',
        params: [cupsServer ? 1 : 0, Date.now(), storeId],
      },
      openShiftStep(storeId, userId, pcId, Date.now() - 60_000),
    ]);
    await page.goto(`${host.origin}/`);
    await page.waitForURL((url) => url.pathname === '/login', { timeout: BOOT_WAIT_MS });
    await signInWithPin(page, CASHIER);
    await page.waitForURL((url) => url.pathname === '/app/sell', { timeout: BOOT_WAIT_MS });
    await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  } catch (e) {
    // A store that never opened leaves no program or copy behind (the copy is gigabytes).
    await close().catch(() => {});
    throw e;
  }
  return { host, page, close };
}

/** Fills the cart with `codes` (not timed). */
export async function fill(page, codes, from = 0) {
  for (const [i, code] of codes.entries()) {
    await page.keyboard.insertText(code);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="cart-row"]').length === n, from + i + 1);
  }
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="line-amount"]')].every((cell) => /\d/.test(cell.textContent ?? '')),
  );
}

