// Shifts against the real program: the shift check of cash-moving documents, opening and its
// race on the one-open-shift index, the figures of a shift over fixture sales, payments,
// returns and expenses, closing on and off the shift's PC, and the list.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, queryStep, ServiceCallError, sqlStep, type PlanStep } from '../../data';
import { customerPayments, devices, expenses, salePayments, saleReturns, sales, shifts } from '../../data/schema';
import { translate } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore, seedUser } from '../../test_support/seeds';
import { createBarrier } from '../../test_support/wrap_driver';
import { drawerDifferenceText } from '../pages/close_shift_lines';
import { closeShift } from './close_shift';
import { openShift } from './open_shift';
import { usesShifts } from '../../kit/store/store_settings';
import { readShiftInUse, requireOpenShift } from './require_open_shift';
import { findOpenShift, listShifts } from './shift_reads';
import { summarizeShift } from './shift_summary';

const SELLING = 'Open a shift before selling';

describe('shifts against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashAccount: string;
  let cardAccount: string;
  let walletAccount: string;
  const pcA = 'device-pc-a';
  const pcB = 'device-pc-b';
  let users = 0;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const on = (deviceId: string) => testContext(ctx.storeId, { clock: ctx.clockMs, deviceId });
  const newCashier = () => seedUser(ctx, { username: `cashier${++users}`, name: `Cashier ${users}`, role: 'cashier', pin: '2222' });
  const shiftRows = async (userId: string) =>
    (await ctx.driver.query('SELECT id, closed_at FROM shifts WHERE user_id = ?', [userId], 'all')).rows as unknown[][];

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    const { rows } = await ctx.driver.query("SELECT id FROM payment_accounts WHERE type = 'cash'", [], 'get');
    cashAccount = String((rows as unknown[])[0]);
    cardAccount = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card', sortOrder: 1 });
    walletAccount = await seedPaymentAccount(ctx, { name: 'Wallet', type: 'wallet', sortOrder: 2, isActive: false });
    const now = ctx.clock.now();
    await runSteps(
      ctx,
      [
        [pcA, 'Counter A'],
        [pcB, 'Counter B'],
      ].map(([id, name]) =>
        queryStep(ctx.db.insert(devices).values({ id, storeId: ctx.storeId, name, kind: 'counter', createdAt: now, updatedAt: now })),
      ),
    );
  });
  afterAll(async () => {
    await fh?.stop();
  });

  // Fixture rows of the documents a shift counts; the screens that write them are built elsewhere.
  type Fixture =
    | { sale: number; paid: [account: string | null, amount: number, received?: number][]; deleted?: 'sale' | 'payment' }
    | { collection: number; account: string }
    | { refund: number; account: string | null }
    | { expense: number; account: string; cancelled?: boolean; category?: string };

  function fixtureSteps(shiftId: string, userId: string, fixtures: readonly Fixture[]): PlanStep[] {
    const now = ctx.clock.now();
    const base = () => ({ id: ctx.ids.newId(), storeId: ctx.storeId, createdAt: now, updatedAt: now });
    return fixtures.flatMap((f): PlanStep[] => {
      if ('sale' in f) {
        const sale = { ...base(), invoiceNo: `T-${ctx.ids.newId()}`, cashierId: userId, shiftId, subtotal: f.sale, total: f.sale };
        return [
          queryStep(ctx.db.insert(sales).values({ ...sale, deletedAt: f.deleted === 'sale' ? now : null })),
          ...f.paid.map(([account, amount, received]) =>
            queryStep(
              ctx.db.insert(salePayments).values({
                ...base(),
                saleId: sale.id,
                paymentAccountId: account,
                amount,
                received: received ?? amount,
                change: (received ?? amount) - amount,
                deletedAt: f.deleted === 'payment' ? now : null,
              }),
            ),
          ),
        ];
      }
      if ('collection' in f) {
        return [
          queryStep(
            ctx.db.insert(customerPayments).values({ ...base(), customerId: 'customer-1', paymentAccountId: f.account, amount: f.collection, shiftId, userId }),
          ),
        ];
      }
      if ('refund' in f) {
        return [
          queryStep(
            ctx.db.insert(saleReturns).values({
              ...base(),
              returnNo: `R-${ctx.ids.newId()}`,
              saleId: 'sale-1',
              refundAccountId: f.account,
              amount: f.refund,
              userId,
              approvedBy: owner.id,
              shiftId,
            }),
          ),
        ];
      }
      return [
        queryStep(
          ctx.db.insert(expenses).values({
            ...base(),
            expenseDate: now,
            categoryId: 'category-1',
            categoryName: f.category ?? 'Tea & refreshments',
            amount: f.expense,
            paymentAccountId: f.account,
            shiftId,
            userId,
            cancelledAt: f.cancelled === true ? now : null,
            cancelledBy: f.cancelled === true ? owner.id : null,
          }),
        ),
      ];
    });
  }

  describe('requireOpenShift', () => {
    const setUseShifts = (on: boolean) =>
      runSteps(ctx, [sqlStep('UPDATE store SET use_shifts = ? WHERE store_id = ?', [on, ctx.storeId], 1)]);

    it('answers null without checking anything when the store does not use shifts', async () => {
      const cashier = await newCashier();
      await setUseShifts(false);
      try {
        expect(await requireOpenShift(on(pcB), cashier.id, true, SELLING)).toBeNull();
        await openShift(on(pcA), cashier, { openingCash: 0 });
        expect(await requireOpenShift(on(pcB), cashier.id, true, SELLING)).toBeNull();
      } finally {
        await setUseShifts(true);
      }
    });

    it('checks the open shift and its PC only when required', async () => {
      const cashier = await newCashier();
      await expect(requireOpenShift(on(pcA), cashier.id, true, 'Open a shift before taking cash')).rejects.toMatchObject({
        code: 'NO_OPEN_SHIFT',
        message: 'Open a shift before taking cash',
      });
      expect(await requireOpenShift(on(pcA), cashier.id, false, SELLING)).toBeNull();

      const shift = await openShift(on(pcA), cashier, { openingCash: 100_000 });
      type Case = [string, TestContext, boolean, string | Record<string, unknown>];
      const cases: Case[] = [
        ['the same PC', on(pcA), true, shift.id],
        ['a context without a PC', on(''), true, shift.id],
        ['another PC, not required', on(pcB), false, shift.id],
        [
          'another PC, required',
          on(pcB),
          true,
          {
            code: 'SHIFT_ON_OTHER_DEVICE',
            message: 'This shift is open on Counter A. Close it there, or ask the owner to close it.',
            details: { deviceId: pcA, deviceName: 'Counter A' },
          },
        ],
      ];
      for (const [name, context, required, want] of cases) {
        const checking = requireOpenShift(context, cashier.id, required, SELLING);
        if (typeof want === 'string') expect((await checking)?.id, name).toBe(want);
        else await expect(checking, name).rejects.toMatchObject(want);
      }
    });

    it('reads the switch and the open shift in one read, answering what the two reads of each answer', async () => {
      const [open, closed, deleted, none] = [await newCashier(), await newCashier(), await newCashier(), await newCashier()];
      await openShift(on(pcA), open, { openingCash: 0 });
      const closedId = (await openShift(on(pcA), closed, { openingCash: 0 })).id;
      const deletedId = (await openShift(on(pcA), deleted, { openingCash: 0 })).id;
      await runSteps(ctx, [
        sqlStep('UPDATE shifts SET closed_at = ? WHERE id = ?', [ctx.clock.now(), closedId], 1),
        sqlStep('UPDATE shifts SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), deletedId], 1),
      ]);
      const twoReads = async (context: TestContext, userId: string) =>
        (await usesShifts(context)) ? { used: true, shift: await findOpenShift(context, userId) } : { used: false, shift: null };
      const stores = [
        ['this store', on(pcA)],
        ['a store without its row', testContext(`${ctx.storeId}-none`, { clock: ctx.clockMs })],
      ] as const;
      expect((await readShiftInUse(on(pcA), open.id)).shift).toMatchObject({ userId: open.id, closedAt: null });
      try {
        for (const useShifts of [true, false]) {
          await setUseShifts(useShifts);
          for (const [storeName, context] of stores) {
            for (const user of [open, closed, deleted, none]) {
              const name = `${storeName}, shifts ${useShifts ? 'on' : 'off'}, ${user.username}`;
              const watched = testContext(context.storeId, { clock: ctx.clockMs, wrap: {} });
              expect(await readShiftInUse(watched, user.id), name).toEqual(await twoReads(context, user.id));
              if (context.storeId === ctx.storeId) expect(watched.driver.calls, name).toHaveLength(1);
            }
          }
        }
      } finally {
        await setUseShifts(true);
      }
    });

    it('names "another PC" when the shift\'s PC is not in the list', async () => {
      const cashier = await newCashier();
      await openShift(on('device-gone'), cashier, { openingCash: 0 });
      await expect(requireOpenShift(on(pcB), cashier.id, true, SELLING)).rejects.toMatchObject({
        code: 'SHIFT_ON_OTHER_DEVICE',
        message: 'This shift is open on another PC. Close it there, or ask the owner to close it.',
        details: { deviceId: 'device-gone', deviceName: 'another PC' },
      });
    });
  });

  describe('openShift', () => {
    it('opens the shift on this PC with its audit row', async () => {
      const cashier = await newCashier();
      ctx.clockMs.ms += 60_000;
      const shift = await openShift(on(pcA), cashier, { openingCash: 200_000 });
      expect(shift).toMatchObject({
        storeId: ctx.storeId,
        userId: cashier.id,
        openedAt: ctx.clockMs.ms,
        openingCash: 200_000,
        closedAt: null,
        deviceId: pcA,
      });
      expect(await findOpenShift(ctx, cashier.id)).toEqual(shift);
      expect((await auditRows(ctx, 'shift.opened')).filter((r) => r.entityId === shift.id)).toEqual([
        { userId: cashier.id, approvedBy: null, entity: 'shifts', entityId: shift.id, details: { openingCash: 200_000 } },
      ]);
      // Without a PC of its own (a main PC before its row exists), the shift has none either.
      const other = await newCashier();
      expect((await openShift(on(''), other, { openingCash: 0 })).deviceId).toBeNull();
    });

    it('refuses bad amounts and a second open shift, sending no plan', async () => {
      const cashier = await newCashier();
      await openShift(on(pcA), cashier, { openingCash: 0 });
      type Case = [string, TestContext, unknown, Record<string, unknown>];
      const field = (message: string) => ({ code: 'VALIDATION', details: { fieldErrors: { openingCash: [message] } } });
      const cases: Case[] = [
        ['a missing amount', on(pcA), {}, field('Enter the opening cash in rupees')],
        ['text', on(pcA), { openingCash: '2000' }, field('Enter the opening cash in rupees')],
        ['a negative amount', on(pcA), { openingCash: -100 }, field('Enter the opening cash in rupees')],
        ['paisa', on(pcA), { openingCash: 150 }, field('Use whole rupees')],
        ['more than the money limit', on(pcA), { openingCash: 10_000_000_100 }, field('Amount is too large')],
        ['a second shift here', on(pcA), { openingCash: 100 }, { code: 'CONFLICT', message: 'You already have an open shift' }],
        [
          'a second shift on another PC',
          on(pcB),
          { openingCash: 100 },
          { code: 'SHIFT_ON_OTHER_DEVICE', details: { deviceId: pcA, deviceName: 'Counter A' } },
        ],
      ];
      const sentBefore = batchesSent();
      for (const [name, context, input, want] of cases) {
        await expect(openShift(context, cashier, input as { openingCash: number }), name).rejects.toMatchObject(want);
      }
      expect(batchesSent()).toBe(sentBefore);
      expect(await shiftRows(cashier.id)).toHaveLength(1);
    });

    it('lets one of two PCs opening the same user\'s shift at once through; the index refuses the other whole', async () => {
      const cashier = await newCashier();
      const auditBefore = (await auditRows(ctx, 'shift.opened')).length;
      // Both have found no open shift before either plan is sent.
      const barrier = createBarrier(2);
      const [a, b] = [pcA, pcB].map((deviceId) =>
        testContext(ctx.storeId, { clock: ctx.clockMs, deviceId, wrap: { hold: { barrier, calls: 'batch' } } }),
      );
      const results = await Promise.allSettled([a, b].map((c) => openShift(c, cashier, { openingCash: 100_000 })));
      expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
      const failure = results.find((r) => r.status === 'rejected')?.reason as unknown;
      expect(failure).toBeInstanceOf(ServiceCallError);
      expect(failure).toMatchObject({ code: 'DB_ERROR', message: expect.stringContaining('UNIQUE constraint failed: shifts.store_id, shifts.user_id') });
      expect(a.driver.counts.batch + b.driver.counts.batch).toBe(2);
      expect(await shiftRows(cashier.id)).toHaveLength(1);
      expect(await auditRows(ctx, 'shift.opened')).toHaveLength(auditBefore + 1);
    });
  });

  describe('summarizeShift', () => {
    const CASH = 'Cash';
    type AccountWant = [name: string, sales: number, collections: number, refunds: number, expenses: number, net: number];
    interface Want {
      saleCount?: number;
      salesTotal?: number;
      creditSales?: number;
      expensesTotal?: number;
      expectedCash: number;
      accounts: AccountWant[];
    }
    type Case = [string, { opening: number; rows: (cash: string, card: string, wallet: string) => Fixture[] }, Want];

    it.each<Case>([
      [
        'nothing yet: the cash account alone, expecting the opening cash',
        { opening: 150_000, rows: () => [] },
        { saleCount: 0, salesTotal: 0, creditSales: 0, expensesTotal: 0, expectedCash: 150_000, accounts: [[CASH, 0, 0, 0, 0, 0]] },
      ],
      [
        'a cash sale of Rs 500 with Rs 1,000 tendered adds Rs 500',
        { opening: 0, rows: (cash) => [{ sale: 50_000, paid: [[cash, 50_000, 100_000]] }] },
        { saleCount: 1, salesTotal: 50_000, expectedCash: 50_000, accounts: [[CASH, 50_000, 0, 0, 0, 50_000]] },
      ],
      [
        'Rs 200 by card and Rs 300 on credit leave the expected cash alone',
        { opening: 100_000, rows: (_cash, card) => [{ sale: 50_000, paid: [[card, 20_000], [null, 30_000]] }] },
        {
          saleCount: 1,
          salesTotal: 50_000,
          creditSales: 30_000,
          expectedCash: 100_000,
          accounts: [
            [CASH, 0, 0, 0, 0, 0],
            ['Card machine', 20_000, 0, 0, 0, 20_000],
          ],
        },
      ],
      [
        'a cash refund lowers the expected cash, a credit refund counts nowhere',
        {
          opening: 100_000,
          rows: (cash) => [
            { sale: 80_000, paid: [[cash, 80_000]] },
            { refund: 10_000, account: cash },
            { refund: 20_000, account: null },
          ],
        },
        { expectedCash: 170_000, accounts: [[CASH, 80_000, 0, 10_000, 0, 70_000]] },
      ],
      [
        'a cancelled expense is listed and counts in no total',
        {
          opening: 100_000,
          rows: (cash) => [
            { expense: 5_000, account: cash },
            { expense: 9_000, account: cash, cancelled: true },
          ],
        },
        { expensesTotal: 5_000, expectedCash: 95_000, accounts: [[CASH, 0, 0, 0, 5_000, -5_000]] },
      ],
      [
        'collections count on their account, an inactive one too; deleted sales and payments do not count',
        {
          opening: 0,
          rows: (cash, _card, wallet) => [
            { collection: 40_000, account: cash },
            { collection: 15_000, account: wallet },
            { sale: 70_000, paid: [[cash, 70_000]], deleted: 'sale' },
            { sale: 60_000, paid: [[cash, 60_000]], deleted: 'payment' },
          ],
        },
        {
          saleCount: 1,
          salesTotal: 60_000,
          expectedCash: 40_000,
          accounts: [
            [CASH, 0, 40_000, 0, 0, 40_000],
            ['Wallet', 0, 15_000, 0, 0, 15_000],
          ],
        },
      ],
      [
        'opening Rs 2,000, cash sales Rs 5,000, cash expenses Rs 300: Rs 6,700 expected',
        {
          opening: 200_000,
          rows: (cash, card) => [
            { sale: 300_000, paid: [[cash, 300_000]] },
            { sale: 200_000, paid: [[cash, 200_000]] },
            { sale: 10_000, paid: [[card, 10_000]] },
            { expense: 30_000, account: cash },
          ],
        },
        {
          saleCount: 3,
          salesTotal: 510_000,
          expensesTotal: 30_000,
          expectedCash: 670_000,
          accounts: [
            [CASH, 500_000, 0, 0, 30_000, 470_000],
            ['Card machine', 10_000, 0, 0, 0, 10_000],
          ],
        },
      ],
    ])('%s', async (_name, given, want) => {
      const cashier = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: given.opening });
      await runSteps(ctx, fixtureSteps(shift.id, cashier.id, given.rows(cashAccount, cardAccount, walletAccount)));
      // Another shift's documents never count in this one.
      const other = await openShift(on(pcA), await newCashier(), { openingCash: 0 });
      await runSteps(ctx, fixtureSteps(other.id, cashier.id, [{ sale: 90_000, paid: [[cashAccount, 90_000]] }, { expense: 100, account: cashAccount }]));

      const summary = await summarizeShift(ctx, shift.id);
      const { accounts, ...totals } = want;
      expect(summary).toMatchObject({ ...totals, shift: { id: shift.id }, userName: cashier.name });
      expect(summary.accounts.map((a) => [a.name, a.sales, a.collections, a.refunds, a.expenses, a.net])).toEqual(accounts);
      expect(summary.accounts.find((a) => a.name === CASH)?.isCash).toBe(true);
    });

    it('lists every expense of the shift with its state', async () => {
      const cashier = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: 0 });
      await runSteps(
        ctx,
        fixtureSteps(shift.id, cashier.id, [
          { expense: 5_000, account: cashAccount, category: 'Cleaning' },
          { expense: 9_000, account: cardAccount, cancelled: true, category: 'Gas' },
        ]),
      );
      const summary = await summarizeShift(ctx, shift.id);
      const listed = summary.expenses.map(({ categoryName, amount, cancelled }) => ({ categoryName, amount, cancelled }));
      expect(listed.sort((a, b) => a.categoryName.localeCompare(b.categoryName))).toEqual([
        { categoryName: 'Cleaning', amount: 5_000, cancelled: false },
        { categoryName: 'Gas', amount: 9_000, cancelled: true },
      ]);
      // The cancelled card expense moved nothing, so the card account is not listed.
      expect(summary.accounts.map((a) => a.name)).toEqual([CASH]);
    });

    it('refuses a shift that is not this store\'s', async () => {
      const cashier = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: 0 });
      for (const [context, id] of [
        [ctx, 'no-such-shift'],
        [testContext(`${ctx.storeId}-other`), shift.id],
      ] as const) {
        await expect(summarizeShift(context, id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Shift not found' });
      }
    });
  });

  describe('closeShift', () => {
    it('closes with the expected, counted and difference figures once', async () => {
      const cashier = await newCashier();
      const here = on(pcA);
      const shift = await openShift(here, cashier, { openingCash: 200_000 });
      await runSteps(
        ctx,
        fixtureSteps(shift.id, cashier.id, [{ sale: 500_000, paid: [[cashAccount, 500_000]] }, { expense: 30_000, account: cashAccount }]),
      );
      ctx.clockMs.ms += 3_600_000;
      const closed = await closeShift(here, cashier, shift.id, { countedCash: 665_000, notes: '  Short by a fifty  ' });
      expect(closed.expectedCash).toBe(670_000);
      expect(closed.shift).toMatchObject({
        closedAt: ctx.clockMs.ms,
        expectedCash: 670_000,
        countedCash: 665_000,
        difference: -5_000,
        notes: 'Short by a fifty',
        updatedAt: ctx.clockMs.ms,
      });
      expect(drawerDifferenceText(665_000, closed.expectedCash, translate)).toBe('Rs 50 short');
      expect((await auditRows(ctx, 'shift.closed')).filter((r) => r.entityId === shift.id)).toEqual([
        {
          userId: cashier.id,
          approvedBy: null,
          entity: 'shifts',
          entityId: shift.id,
          details: { expectedCash: 670_000, countedCash: 665_000, difference: -5_000 },
        },
      ]);
      expect(await findOpenShift(ctx, cashier.id)).toBeNull();

      const sentBefore = batchesSent();
      await expect(closeShift(here, cashier, shift.id, { countedCash: 670_000 })).rejects.toMatchObject({
        code: 'VALIDATION',
        message: 'This shift is already closed',
      });
      expect(batchesSent()).toBe(sentBefore);
      // A new shift opens after the closed one.
      expect((await openShift(here, cashier, { openingCash: 0 })).id).not.toBe(shift.id);
    });

    it('refuses bad counts and notes, sending no plan', async () => {
      const cashier = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: 0 });
      const sentBefore = batchesSent();
      type Case = [unknown, Record<string, string[]>];
      const cases: Case[] = [
        [{}, { countedCash: ['Enter the counted cash in rupees'] }],
        [{ countedCash: 1_050 }, { countedCash: ['Use whole rupees'] }],
        [{ countedCash: 100, notes: 'n'.repeat(201) }, { notes: ['Notes are too long'] }],
      ];
      for (const [input, fieldErrors] of cases) {
        await expect(closeShift(on(pcA), cashier, shift.id, input as { countedCash: number })).rejects.toMatchObject({
          code: 'VALIDATION',
          details: { fieldErrors },
        });
      }
      expect(batchesSent()).toBe(sentBefore);
    });

    it('keeps a cashier to an own shift on its PC; the owner closes it from anywhere, marked as the owner\'s', async () => {
      const cashier = await newCashier();
      const colleague = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: 100_000 });
      const sentBefore = batchesSent();
      await expect(requireOpenShift(on(pcB), cashier.id, true, SELLING)).rejects.toMatchObject({
        code: 'SHIFT_ON_OTHER_DEVICE',
        details: { deviceName: 'Counter A' },
      });
      await expect(closeShift(on(pcB), cashier, shift.id, { countedCash: 100_000 })).rejects.toMatchObject({
        code: 'SHIFT_ON_OTHER_DEVICE',
        message: 'This shift is open on Counter A. Close it there, or ask the owner to close it.',
      });
      await expect(closeShift(on(pcA), colleague, shift.id, { countedCash: 100_000 })).rejects.toMatchObject({
        code: 'FORBIDDEN',
        message: 'You can only close your own shift',
      });
      expect(batchesSent()).toBe(sentBefore);

      const closed = await closeShift(on(pcB), owner, shift.id, { countedCash: 110_000 });
      expect(closed.shift).toMatchObject({ expectedCash: 100_000, countedCash: 110_000, difference: 10_000 });
      expect((await auditRows(ctx, 'shift.closed')).filter((r) => r.entityId === shift.id)).toEqual([
        {
          userId: owner.id,
          approvedBy: null,
          entity: 'shifts',
          entityId: shift.id,
          details: { expectedCash: 100_000, countedCash: 110_000, difference: 10_000, byOwner: true, shiftUserId: cashier.id, shiftDeviceId: pcA },
        },
      ]);
    });

    it('marks an owner closing an own shift from another PC, and not one closing it on its PC', async () => {
      const elsewhere = await openShift(on(pcA), owner, { openingCash: 0 });
      await closeShift(on(pcB), owner, elsewhere.id, { countedCash: 0 });
      const here = await openShift(on(pcA), owner, { openingCash: 0 });
      await closeShift(on(pcA), owner, here.id, { countedCash: 0 });
      const details = (await auditRows(ctx, 'shift.closed')).filter((r) => r.userId === owner.id).map((r) => [r.entityId, r.details]);
      expect(details).toContainEqual([elsewhere.id, { expectedCash: 0, countedCash: 0, difference: 0, byOwner: true, shiftUserId: owner.id, shiftDeviceId: pcA }]);
      expect(details).toContainEqual([here.id, { expectedCash: 0, countedCash: 0, difference: 0 }]);
    });

    it('fails whole when the shift was closed between the summary and the plan', async () => {
      const cashier = await newCashier();
      const shift = await openShift(on(pcA), cashier, { openingCash: 0 });
      const closedMeanwhile = [sqlStep('UPDATE shifts SET closed_at = ?, counted_cash = 0 WHERE id = ?', [ctx.clock.now(), shift.id], 1)];
      const racing = testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: pcA, wrap: { inject: [{ batch: 1, when: 'before', plan: closedMeanwhile }] } });
      await expect(closeShift(racing, owner, shift.id, { countedCash: 5_000 })).rejects.toBeInstanceOf(GuardFailedError);
      const { rows } = await ctx.driver.query('SELECT counted_cash FROM shifts WHERE id = ?', [shift.id], 'get');
      expect(rows).toEqual([0]);
      expect((await auditRows(ctx, 'shift.closed')).filter((r) => r.entityId === shift.id)).toEqual([]);
    });
  });

  it('lists live shifts newest first with their cashier, by user and open only', async () => {
    const cashier = await newCashier();
    const first = await openShift(on(pcA), cashier, { openingCash: 0 });
    ctx.clockMs.ms += 1_000;
    await closeShift(on(pcA), cashier, first.id, { countedCash: 0 });
    const second = await openShift(on(pcA), cashier, { openingCash: 0 });
    ctx.clockMs.ms += 1_000;
    const removed = ctx.ids.newId();
    await runSteps(ctx, [
      queryStep(
        ctx.db.insert(shifts).values({
          id: removed,
          storeId: ctx.storeId,
          userId: cashier.id,
          openedAt: ctx.clock.now(),
          openingCash: 0,
          closedAt: ctx.clock.now(),
          createdAt: ctx.clock.now(),
          updatedAt: ctx.clock.now(),
          deletedAt: ctx.clock.now(),
        }),
      ),
    ]);

    const mine = await listShifts(ctx, { userId: cashier.id });
    expect(mine.map((s) => [s.id, s.userName])).toEqual([
      [second.id, cashier.name],
      [first.id, cashier.name],
    ]);
    expect((await listShifts(ctx, { userId: cashier.id, openOnly: true })).map((s) => s.id)).toEqual([second.id]);
    expect((await listShifts(ctx, { userId: cashier.id, limit: 1 })).map((s) => s.id)).toEqual([second.id]);
    const all = await listShifts(ctx);
    expect(all.length).toBeGreaterThan(2);
    expect(all.every((s, i) => i === 0 || all[i - 1].openedAt >= s.openedAt)).toBe(true);
    expect(all.some((s) => s.id === removed)).toBe(false);
  });
});
