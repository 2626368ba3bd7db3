// The tax page's services against the real program: the queue's counts and lists, the products
// without a PCT code in their order, switching reporting on and off and the receipt settings
// with their audit rows and refusals, and the plans of the polled reads.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainErrorCode, GuardFailedError, sqlStep, type DomainContext } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { auditRows, rowsOf, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { explainStatements, scannedTables, sentStatements } from '../test_support/query_plans';
import { seedSale, seedSaleReturn } from '../test_support/sale_fixtures';
import { seedBatch, seedProduct, seedStore, seedUser } from '../test_support/seeds';
import { countFiscalSubmissions, listFiscalSubmissions } from './fiscal_queue';
import { readFiscalSettings, readFiscalSubmission, readSaleFiscalState, type FiscalStatus } from './fiscal_reads';
import { disableFiscalReporting, enableFiscalReporting, updateFiscalSettings } from './fiscal_settings_writes';
import { listProductsMissingPct } from './missing_pct';

const DAY = 86_400_000;

interface Row {
  id: string;
  status: string;
  createdAt: number;
  docType?: 'sale' | 'sale_return';
  docId?: string;
  deviceId?: string | null;
  deleted?: boolean;
}

/** A submission row as the worker leaves it, for documents the triggers did not queue. */
function submission(ctx: DomainContext, r: Row) {
  return sqlStep(
    `INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, device_id, status, last_error_message, created_at, updated_at, deleted_at)
     VALUES (?, ?, 'fbr', ?, ?, ?, ?, ?, ?, ?, ?)`,
    [r.id, ctx.storeId, r.docType ?? 'sale', r.docId ?? r.id, r.deviceId ?? null, r.status, r.status === 'rejected' ? 'Bad PCT' : null, r.createdAt, r.createdAt, r.deleted ? r.createdAt : null],
  );
}

describe('fiscal services against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let now: number;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    now = ctx.clock.now();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1234' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '5678' });
  }, 60_000);
  afterAll(async () => {
    await fh?.stop();
  });

  describe('the queue', () => {
    let other: TestContext;
    let saleId: string;
    let invoiceNo: string;
    let returnId: string;

    beforeAll(async () => {
      other = testContext(`${ctx.storeId}-other`);
      // Reporting is off here, so the sale and return below get no rows of their own.
      const sale = await seedSale(ctx, { cashierId: cashier.id });
      saleId = sale.id;
      invoiceNo = sale.invoiceNo;
      returnId = await seedSaleReturn(ctx, { saleId, userId: cashier.id, approvedBy: owner.id, amount: 0 });
      await runSteps(ctx, [
        sqlStep("INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('dev-1', ?, 'Counter 1', 'counter', ?, ?)", [ctx.storeId, now, now]),
        submission(ctx, { id: `sale:${saleId}`, docId: saleId, status: 'rejected', createdAt: now - 5000, deviceId: 'dev-1' }),
        submission(ctx, { id: `return:${returnId}`, docType: 'sale_return', docId: returnId, status: 'rejected', createdAt: now - 4000, deviceId: 'gone-device' }),
        submission(ctx, { id: 'sale:orphan', status: 'rejected', createdAt: now - 3000 }),
        // A tie on created_at: the larger id comes first.
        submission(ctx, { id: 'sale:q-a', status: 'queued', createdAt: now - 2 * DAY }),
        submission(ctx, { id: 'sale:q-b', status: 'queued', createdAt: now - 2 * DAY, deleted: true }),
        submission(ctx, { id: 'sale:q-c', status: 'queued', createdAt: now - DAY }),
        submission(ctx, { id: 'sale:acc', status: 'accepted', createdAt: now - 10 }),
      ]);
      await runSteps(other, [submission(other, { id: 'sale:elsewhere', status: 'queued', createdAt: now - 9 * DAY })]);
    });

    it('counts every status from zero, deleted rows included, with the oldest queued time', async () => {
      expect(await countFiscalSubmissions(testContext(`${ctx.storeId}-empty`))).toEqual({
        queued: 0,
        sending: 0,
        accepted: 0,
        rejected: 0,
        needs_check: 0,
        before_go_live: 0,
        oldestQueuedAt: null,
      });
      expect(await countFiscalSubmissions(ctx)).toEqual({
        queued: 3,
        sending: 0,
        accepted: 1,
        rejected: 3,
        needs_check: 0,
        before_go_live: 0,
        oldestQueuedAt: now - 2 * DAY,
      });
      // The same answer as grouping the store's rows by status.
      const grouped = await rowsOf(ctx, 'SELECT status, count(*), min(created_at) FROM fiscal_submissions WHERE store_id = ? GROUP BY status', [ctx.storeId]);
      const counts = await countFiscalSubmissions(ctx);
      for (const [status, count, oldest] of grouped as [FiscalStatus, number, number][]) {
        expect(counts[status], status).toBe(count);
        if (status === 'queued') expect(counts.oldestQueuedAt).toBe(oldest);
      }
    });

    it('lists one status newest first, with the document number and device name, before a time and up to a limit', async () => {
      const rejected = await listFiscalSubmissions(ctx, { status: 'rejected' });
      expect(rejected.map((r) => [r.id, r.docNo, r.deviceName, r.lastErrorMessage])).toEqual([
        ['sale:orphan', '', null, 'Bad PCT'],
        [`return:${returnId}`, expect.stringMatching(/^RET-/), null, 'Bad PCT'],
        [`sale:${saleId}`, invoiceNo, 'Counter 1', 'Bad PCT'],
      ]);
      expect(rejected[2]).toMatchObject({ docType: 'sale', docId: saleId, deviceId: 'dev-1', status: 'rejected', attempts: 0, createdAt: now - 5000, answeredAt: null });
      expect((await listFiscalSubmissions(ctx, { status: 'queued' })).map((r) => r.id)).toEqual(['sale:q-c', 'sale:q-b', 'sale:q-a']);
      expect((await listFiscalSubmissions(ctx, { status: 'queued', before: now - DAY })).map((r) => r.id)).toEqual(['sale:q-b', 'sale:q-a']);
      expect((await listFiscalSubmissions(ctx, { status: 'queued', limit: 2 })).map((r) => r.id)).toEqual(['sale:q-c', 'sale:q-b']);
      expect(await listFiscalSubmissions(ctx, { status: 'needs_check' })).toEqual([]);
    });

    it("reads a sale's state as the receipt's reader does", async () => {
      expect(await readSaleFiscalState(ctx, saleId)).toEqual(await readFiscalSubmission(ctx, 'sale', saleId));
      expect(await readSaleFiscalState(ctx, saleId)).toMatchObject({ status: 'rejected', testMode: false });
      expect(await readSaleFiscalState(other, saleId)).toBeNull();
    });

    it('reads the counts and lists through the status index, never walking the queue', async () => {
      const watched = testContext(ctx.storeId, { wrap: {} });
      await countFiscalSubmissions(watched);
      await listFiscalSubmissions(watched, { status: 'rejected' });
      await listFiscalSubmissions(watched, { status: 'queued', before: now });
      for (const explained of await explainStatements(ctx.driver, sentStatements(watched.driver))) {
        expect(scannedTables(explained), explained.plan).not.toContain('fiscal_submissions');
        expect(explained.plan, explained.sql).toMatch(/fiscal_submissions_status_idx/);
      }
    });
  });

  describe('products missing a PCT code', () => {
    it('ranks products in use first, then by last sale, then by name; suggests codes; honours the limit', async () => {
      const c = testContext(`${ctx.storeId}`, { clock: { ms: now, now() { return this.ms; } } });
      const at = (daysAgo: number) => {
        c.clockMs.ms = now - daysAgo * DAY;
      };
      const make = async (name: string) => seedProduct(c, { name, strength: name.startsWith('Huggies') ? '' : '500mg' });
      const stock = async (p: Awaited<ReturnType<typeof make>>, daysAgo: number) => {
        at(daysAgo);
        return seedBatch(c, { product: p, qty: 100 });
      };
      const sell = async (p: Awaited<ReturnType<typeof make>>, daysAgo: number) => {
        const batch = await stock(p, daysAgo + 1);
        at(daysAgo);
        await seedSale(c, { cashierId: cashier.id, lines: [{ lineGroup: 0, productId: p.id, batchId: batch.id, unitId: p.units[0].id, qtyBase: 1, amount: 1000 }] });
      };
      // An inactive product, and one with a code, are not listed.
      const coded = await make('Coded');
      await runSteps(c, [sqlStep("UPDATE products SET pct_code = '30049099' WHERE id = ?", [coded.id], 1)]);
      const soldRecently = await make('Zeta 500mg');
      await sell(soldRecently, 10);
      const stockedOnly = await make('Alpha');
      await stock(stockedOnly, 30);
      const soldLongAgo = await make('Beta');
      await sell(soldLongAgo, 100);
      const untouchedB = await make('Huggies Baby Diapers');
      const untouchedA = await make('<img src=x onerror=alert(1)>');
      const inactive = await seedProduct(c, { name: 'Gamma', isActive: false });
      at(0);

      const listed = await listProductsMissingPct(c);
      expect(listed.map((p) => p.name)).toEqual(['Zeta 500mg', 'Alpha', 'Beta', '<img src=x onerror=alert(1)>', 'Huggies Baby Diapers']);
      expect(listed.map((p) => p.id)).not.toContain(inactive.id);
      expect(listed.map((p) => p.id)).not.toContain(coded.id);
      expect(listed[0]).toMatchObject({ id: soldRecently.id, strength: '500mg', lastSoldAt: now - 10 * DAY });
      expect(listed[1]).toMatchObject({ id: stockedOnly.id, lastSoldAt: null });
      expect(listed.find((p) => p.id === untouchedB.id)?.suggestion).toEqual({ code: '96190020', salts: '', from: 'name' });
      expect(listed.find((p) => p.id === untouchedA.id)).toMatchObject({ strength: '500mg', suggestion: null });
      expect((await listProductsMissingPct(c, { limit: 2 })).map((p) => p.id)).toEqual([soldRecently.id, stockedOnly.id]);
      // The last sale comes from the live rows' indexes alone, never from the rows themselves.
      const watched = testContext(ctx.storeId, { wrap: {}, clock: { ms: now, now() { return this.ms; } } });
      await listProductsMissingPct(watched);
      const [ranking] = await explainStatements(ctx.driver, sentStatements(watched.driver).slice(0, 1));
      expect(ranking.plan).toContain('SEARCH sl USING COVERING INDEX idx_sale_lines_product_sale_deleted (product_id=?)');
      expect(ranking.plan).toContain('SEARCH s USING COVERING INDEX idx_sales_id_created_deleted (id=?)');
    });
  });

  describe('switching reporting on and off, and the settings', () => {
    it('refuses a cashier, bad input and a missing NTN without writing anything', async () => {
      const before = await rowsOf(ctx, 'SELECT fiscal_authority, fiscal_go_live_at, fiscal_print_wait_s, fiscal_service_fee, updated_at FROM store');
      const refusals: [string, () => Promise<unknown>, object][] = [
        ['a cashier enabling', () => enableFiscalReporting(ctx, cashier, { authority: 'fbr', goLiveAt: now }), { code: DomainErrorCode.FORBIDDEN }],
        ['a cashier updating', () => updateFiscalSettings(ctx, cashier, { goLiveAt: now, printWaitSeconds: 5, serviceFee: false }), { code: DomainErrorCode.FORBIDDEN }],
        ['a cashier disabling', () => disableFiscalReporting(ctx, cashier), { code: DomainErrorCode.FORBIDDEN }],
        [
          'enabling without an NTN',
          () => enableFiscalReporting(ctx, owner, { authority: 'fbr', goLiveAt: now }),
          { code: 'VALIDATION', message: 'Enter the shop’s NTN before switching on FBR reporting', details: { fieldErrors: { ntn: ['Enter the shop’s NTN'] } } },
        ],
        ['enabling without a go-live', () => enableFiscalReporting(ctx, owner, { authority: 'fbr', goLiveAt: Number.NaN }), { details: { fieldErrors: { goLiveAt: ['Choose a go-live time'] } } }],
        ['another authority', () => enableFiscalReporting(ctx, owner, { authority: 'xyz' as 'fbr', goLiveAt: now }), { code: 'VALIDATION', details: { fieldErrors: { authority: [expect.any(String)] } } }],
        ...(
          [
            ['abc', 'Enter the print wait'],
            [3.5, 'Enter a whole number of seconds'],
            [2, 'Choose between 3 and 10 seconds'],
            [11, 'Choose between 3 and 10 seconds'],
          ] as const
        ).map(([wait, message]): [string, () => Promise<unknown>, object] => [
          `a print wait of ${wait}`,
          () => updateFiscalSettings(ctx, owner, { goLiveAt: now, printWaitSeconds: wait as number, serviceFee: false }),
          { code: 'VALIDATION', details: { fieldErrors: { printWaitSeconds: [message] } } },
        ]),
        ['a cleared go-live', () => updateFiscalSettings(ctx, owner, { goLiveAt: Number.NaN, printWaitSeconds: 5, serviceFee: false }), { details: { fieldErrors: { goLiveAt: ['Choose a go-live time'] } } }],
      ];
      for (const [name, call, failure] of refusals) await expect(call(), name).rejects.toMatchObject(failure);
      // A blank NTN is no NTN.
      await runSteps(ctx, [sqlStep("UPDATE store SET ntn = '   ' WHERE store_id = ?", [ctx.storeId], 1)]);
      await expect(enableFiscalReporting(ctx, owner, { authority: 'fbr', goLiveAt: now })).rejects.toMatchObject({ code: 'VALIDATION' });
      expect(await rowsOf(ctx, 'SELECT fiscal_authority, fiscal_go_live_at, fiscal_print_wait_s, fiscal_service_fee, updated_at FROM store')).toEqual(before);
      for (const action of ['fiscal.enabled', 'fiscal.settings_updated', 'fiscal.disabled']) expect(await auditRows(ctx, action)).toEqual([]);
    });

    it('switches on, changes the settings and switches off, each with its audit row in the approver’s name', async () => {
      await runSteps(ctx, [sqlStep("UPDATE store SET ntn = '1234567-8' WHERE store_id = ?", [ctx.storeId], 1)]);
      const goLiveAt = now - 60_000;
      ctx.clockMs.ms = now + 1000;
      await enableFiscalReporting(ctx, owner, { authority: 'fbr', goLiveAt });
      expect(await readFiscalSettings(ctx)).toEqual({ authority: 'fbr', goLiveAt, printWaitSeconds: 3, serviceFee: false });
      expect(await auditRows(ctx, 'fiscal.enabled')).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: { authority: 'fbr', goLiveAt } },
      ]);

      await updateFiscalSettings(ctx, owner, { goLiveAt: now, printWaitSeconds: 7, serviceFee: true });
      expect(await readFiscalSettings(ctx)).toEqual({ authority: 'fbr', goLiveAt: now, printWaitSeconds: 7, serviceFee: true });
      expect((await auditRows(ctx, 'fiscal.settings_updated'))[0]).toMatchObject({ userId: owner.id, details: { goLiveAt: now, printWaitSeconds: 7, serviceFee: true } });

      ctx.clockMs.ms = now + 2000;
      await disableFiscalReporting(ctx, owner);
      // Switching off keeps the other settings for the next time.
      expect(await readFiscalSettings(ctx)).toEqual({ authority: null, goLiveAt: now, printWaitSeconds: 7, serviceFee: true });
      expect(await auditRows(ctx, 'fiscal.disabled')).toEqual([{ userId: owner.id, approvedBy: null, entity: 'store', entityId: ctx.storeId, details: {} }]);
      expect(await rowsOf(ctx, 'SELECT updated_at FROM store')).toEqual([[now + 2000]]);
      ctx.clockMs.ms = now;
    });

    it('fails the plan on a store without its row, and says the settings are missing', async () => {
      const none = testContext(`${ctx.storeId}-none`);
      await expect(readFiscalSettings(none)).rejects.toMatchObject({ code: DomainErrorCode.NOT_FOUND, message: 'Store settings are missing' });
      await expect(updateFiscalSettings(none, owner, { goLiveAt: now, printWaitSeconds: 5, serviceFee: false })).rejects.toBeInstanceOf(GuardFailedError);
      await expect(disableFiscalReporting(none, owner)).rejects.toBeInstanceOf(GuardFailedError);
      await expect(enableFiscalReporting(none, owner, { authority: 'fbr', goLiveAt: now })).rejects.toMatchObject({ code: 'VALIDATION' });
    });
  });
});
