// Customers and payments on account against the real program: balances summed from the ledger,
// the opening balance as adjustments, the form's rules and uniqueness, the ledger's pages, what
// all customers owe together, payments with their checks in order and their idempotent id, the
// export's row cap, and who may do what.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import {
  auditRows,
  ensureStoreRows,
  runSteps,
  startFrameHost,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore, seedUser } from '../../test_support/seeds';
import { seedCustomer, seedLedgerEntry } from '../../test_support/sale_fixtures';
import { createBarrier } from '../../test_support/wrap_driver';
import { openShift } from '../shifts/open_shift';
import {
  countCustomers,
  createCustomer,
  exportCustomers,
  getCustomer,
  listCustomerLedger,
  listCustomers,
  receiveCustomerPayment,
  setCustomerActive,
  totalReceivables,
  updateCustomer,
  type CustomerPaymentInput,
} from '../index';

const rs = (rupees: number) => rupees * 100;

describe('customers against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cashAccount: string;
  let cardAccount: string;
  let bankAccount: string;
  let offAccount: string;
  let names = 0;

  const count = async (sql: string, params: (string | number)[] = []) =>
    Number(((await ctx.driver.query(sql, params, 'get')).rows as unknown[])[0]);
  const ledgerRows = (customerId: string) => count('SELECT count(*) FROM customer_ledger WHERE customer_id = ?', [customerId]);
  const paymentRows = (customerId: string) => count('SELECT count(*) FROM customer_payments WHERE customer_id = ?', [customerId]);
  const newName = () => `Customer ${++names}`;
  const newCustomer = (seed: { isActive?: boolean } = {}) => seedCustomer(ctx, { name: newName(), ...seed });

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'bilal', name: 'Bilal', role: 'cashier', pin: '2222' });
    cashAccount = String(((await ctx.driver.query("SELECT id FROM payment_accounts WHERE type = 'cash'", [], 'get')).rows as unknown[])[0]);
    cardAccount = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card', sortOrder: 1 });
    bankAccount = await seedPaymentAccount(ctx, { name: 'Meezan', type: 'bank', sortOrder: 2, requireReference: true });
    offAccount = await seedPaymentAccount(ctx, { name: 'Old wallet', type: 'wallet', sortOrder: 3, isActive: false });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  describe('customers and balances', () => {
    it('gives a customer without entries a balance of 0 and leaves it out of "owing only"', async () => {
      const id = await newCustomer();
      const owing = await newCustomer();
      await seedLedgerEntry(ctx, { customerId: owing, amount: rs(300) });
      expect(await getCustomer(ctx, id)).toMatchObject({ balance: 0 });
      const owingIds = (await listCustomers(ctx, { owingOnly: true, limit: 1000 })).map((c) => c.id);
      expect(owingIds).toContain(owing);
      expect(owingIds).not.toContain(id);
      expect(await countCustomers(ctx, { owingOnly: true })).toBe(owingIds.length);
    });

    it('keeps the opening balance as adjustments of its change, and writes nothing when it stays', async () => {
      const created = await createCustomer(ctx, owner, { name: newName(), openingBalance: rs(2_000) });
      expect(created.balance).toBe(rs(2_000));
      const edit = { name: created.name, openingBalance: rs(2_500) };
      await updateCustomer(ctx, owner, created.id, edit);
      await updateCustomer(ctx, owner, created.id, edit);

      const { rows } = await ctx.driver.query(
        'SELECT amount, type, ref_type, ref_id FROM customer_ledger WHERE customer_id = ? ORDER BY created_at, id',
        [created.id],
        'all',
      );
      expect(rows).toEqual([
        [rs(2_000), 'adjustment', 'opening_balance', null],
        [rs(500), 'adjustment', 'opening_balance', null],
      ]);
      expect((await auditRows(ctx, 'customers.opening_balance_set')).filter((r) => r.entityId === created.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'customers', entityId: created.id, details: { openingBalance: rs(2_000), previous: 0 } },
        { userId: owner.id, approvedBy: null, entity: 'customers', entityId: created.id, details: { openingBalance: rs(2_500), previous: rs(2_000) } },
      ]);
      expect((await auditRows(ctx, 'customers.created')).filter((r) => r.entityId === created.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'customers', entityId: created.id, details: { name: created.name } },
      ]);
      expect((await getCustomer(ctx, created.id)).balance).toBe(rs(2_500));
    });

    it('refuses what the form refuses, with the field and its text, and writes nothing', async () => {
      const before = await count('SELECT count(*) FROM customers');
      const cases: [string, Record<string, unknown>, Record<string, string[]>][] = [
        ['a one-letter name', { name: 'A' }, { name: ['Enter the customer name'] }],
        ['an 81-character name', { name: 'x'.repeat(81) }, { name: ['Name is too long'] }],
        ['a 6-digit phone', { name: newName(), phone: '(0300) 12' }, { phone: ['Enter a valid phone number'] }],
        ['letters in the phone', { name: newName(), phone: '0300 123456a' }, { phone: ['Enter a valid phone number'] }],
        ['a 21-character phone', { name: newName(), phone: '1'.repeat(21) }, { phone: ['Phone number is too long'] }],
        ['a credit limit in paisa', { name: newName(), creditLimit: 150 }, { creditLimit: ['Use whole rupees'] }],
        ['a negative credit limit', { name: newName(), creditLimit: -100 }, { creditLimit: ['Enter the credit limit in rupees'] }],
        ['201 characters of notes', { name: newName(), notes: 'n'.repeat(201) }, { notes: ['Notes are too long'] }],
        ['an opening balance in paisa', { name: newName(), openingBalance: 250 }, { openingBalance: ['Use whole rupees'] }],
        ['a negative opening balance', { name: newName(), openingBalance: -100 }, { openingBalance: ['Enter 0 or more'] }],
        ['an opening balance too large', { name: newName(), openingBalance: 1e12 }, { openingBalance: ['Amount is too large'] }],
        ['an opening balance as text', { name: newName(), openingBalance: '100' }, { openingBalance: ['Enter the amount in whole rupees'] }],
      ];
      for (const [what, input, fieldErrors] of cases) {
        await expect(createCustomer(ctx, owner, input as never), what).rejects.toMatchObject({ code: 'VALIDATION', details: { fieldErrors } });
      }
      expect(await count('SELECT count(*) FROM customers')).toBe(before);
    });

    it('allows any number of customers without a phone, and a 7-digit phone written with marks', async () => {
      const a = await createCustomer(ctx, owner, { name: newName() });
      const b = await createCustomer(ctx, owner, { name: newName(), phone: '  ' });
      const c = await createCustomer(ctx, owner, { name: newName(), phone: ' +92 (300) 1-2 ' });
      expect([a.phone, b.phone, c.phone]).toEqual(['', '', '+92 (300) 1-2']);
    });

    it('refuses a second live customer with the same name or phone, but never compares one with itself', async () => {
      const first = await createCustomer(ctx, owner, { name: 'Shop One', phone: '0300 1234567' });
      const before = await count('SELECT count(*) FROM customers');
      await expect(createCustomer(ctx, owner, { name: ' shop one ' })).rejects.toMatchObject({
        code: 'CONFLICT',
        message: 'A customer with this name already exists',
        details: { fieldErrors: { name: ['A customer with this name already exists'] } },
      });
      await expect(createCustomer(ctx, owner, { name: 'Shop Two', phone: '0300 1234567' })).rejects.toMatchObject({
        code: 'CONFLICT',
        message: 'A customer with this phone already exists',
        details: { fieldErrors: { phone: ['This phone is already saved for another customer'] } },
      });
      const second = await createCustomer(ctx, owner, { name: 'Shop Two' });
      await expect(updateCustomer(ctx, owner, second.id, { name: 'SHOP ONE' })).rejects.toMatchObject({ code: 'CONFLICT' });
      expect(await count('SELECT count(*) FROM customers')).toBe(before + 1);

      // An inactive customer still holds its name; saving a customer unchanged is no clash.
      await setCustomerActive(ctx, owner, first.id, false);
      await expect(createCustomer(ctx, owner, { name: 'shop one' })).rejects.toMatchObject({ code: 'CONFLICT' });
      const saved = await updateCustomer(ctx, owner, first.id, { name: 'Shop One', phone: '0300 1234567', notes: 'pays monthly' });
      expect(saved).toMatchObject({ name: 'Shop One', notes: 'pays monthly', isActive: false });
      expect((await auditRows(ctx, 'customers.deactivated')).filter((r) => r.entityId === first.id)).toHaveLength(1);
      expect((await auditRows(ctx, 'customers.updated')).filter((r) => r.entityId === first.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'customers', entityId: first.id, details: { creditLimit: 0 } },
      ]);
    });

    it('searches every word in the name or the phone, with LIKE wildcards taken literally', async () => {
      const ali = await createCustomer(ctx, owner, { name: 'Ali Raza 100%', phone: '0333 7654321' });
      await createCustomer(ctx, owner, { name: 'Ali Khan', phone: '0321 1111111' });
      const found = async (query: string) => (await listCustomers(ctx, { query })).map((c) => c.name);
      expect(await found('ali 7654')).toEqual(['Ali Raza 100%']);
      expect(await found('raza 100%')).toEqual(['Ali Raza 100%']);
      expect(await found('ali')).toEqual(['Ali Khan', 'Ali Raza 100%']);
      expect(await found('_li')).toEqual([]);
      await setCustomerActive(ctx, owner, ali.id, false);
      expect(await found('raza')).toEqual([]);
      expect((await listCustomers(ctx, { query: 'raza', includeInactive: true })).map((c) => c.id)).toEqual([ali.id]);
    });

    it('pages the ledger newest first, telling apart two entries of one moment by id', async () => {
      const id = await newCustomer();
      const at = ctx.clock.now();
      const entry = (entryId: string, createdAt: number, amount: number) =>
        sqlStep(
          "INSERT INTO customer_ledger (id, store_id, customer_id, amount, type, created_at) VALUES (?, ?, ?, ?, 'adjustment', ?)",
          [entryId, ctx.storeId, id, rs(amount), createdAt],
        );
      await runSteps(ctx, [entry(`${id}-a`, at, 100), entry(`${id}-b`, at, 200), entry(`${id}-c`, at - 1_000, 300)]);
      const ids = (entries: { id: string }[]) => entries.map((e) => e.id.slice(id.length + 1));
      expect(ids(await listCustomerLedger(ctx, id))).toEqual(['b', 'a', 'c']);
      expect(ids(await listCustomerLedger(ctx, id, { before: { createdAt: at, id: `${id}-b` } }))).toEqual(['a', 'c']);
      expect(ids(await listCustomerLedger(ctx, id, { before: { createdAt: at, id: `${id}-a` }, limit: 5 }))).toEqual(['c']);
      expect(await listCustomerLedger(ctx, id, { before: { createdAt: at - 1_000, id: `${id}-c` } })).toEqual([]);
    });

    it('totals what live customers owe, inactive ones included, credits not netted off', async () => {
      const store = testContext(`${ctx.storeId}-owed`, { clock: ctx.clockMs });
      await ensureStoreRows(store);
      expect(await totalReceivables(store)).toBe(0);
      const active = await seedCustomer(store, { name: 'Active debtor' });
      const inactive = await seedCustomer(store, { name: 'Inactive debtor', isActive: false });
      const credit = await seedCustomer(store, { name: 'In credit' });
      const gone = await seedCustomer(store, { name: 'Deleted debtor' });
      await seedLedgerEntry(store, { customerId: active, amount: rs(1_000) });
      await seedLedgerEntry(store, { customerId: active, amount: rs(-400) });
      await seedLedgerEntry(store, { customerId: inactive, amount: rs(250) });
      await seedLedgerEntry(store, { customerId: credit, amount: rs(-5_000) });
      await seedLedgerEntry(store, { customerId: gone, amount: rs(700) });
      await runSteps(store, [sqlStep('UPDATE customers SET deleted_at = 1 WHERE id = ?', [gone], 1)]);
      expect(await totalReceivables(store)).toBe(rs(850));
    });
  });

  describe('permissions', () => {
    it('lets a cashier add a plain customer, but not set a credit limit, an opening balance or switch one off', async () => {
      const plain = await createCustomer(ctx, cashier, { name: newName(), phone: '0300 7777777', openingBalance: 0 });
      const before = await count('SELECT count(*) FROM customers');
      const refused: [string, () => Promise<unknown>][] = [
        ['a credit limit', () => createCustomer(ctx, cashier, { name: newName(), creditLimit: rs(5_000) })],
        ['an opening balance', () => createCustomer(ctx, cashier, { name: newName(), openingBalance: rs(100) })],
        ['a changed credit limit', () => updateCustomer(ctx, cashier, plain.id, { name: plain.name, creditLimit: rs(100) })],
        ['a changed opening balance', () => updateCustomer(ctx, cashier, plain.id, { name: plain.name, openingBalance: rs(100) })],
        ['switching off', () => setCustomerActive(ctx, cashier, plain.id, false)],
      ];
      for (const [what, call] of refused) await expect(call(), what).rejects.toMatchObject({ code: 'FORBIDDEN' });
      expect(await count('SELECT count(*) FROM customers')).toBe(before);
      expect(await ledgerRows(plain.id)).toBe(0);
      // Unchanged limit and opening balance: a cashier may still correct the name.
      await expect(updateCustomer(ctx, cashier, plain.id, { name: `${plain.name} B`, openingBalance: 0 })).resolves.toMatchObject({
        name: `${plain.name} B`,
      });
    });
  });

  describe('payments', () => {
    const pay = (user: SessionUser, input: Partial<CustomerPaymentInput> & { customerId: string }, on: TestContext = ctx) =>
      receiveCustomerPayment(on, user, { paymentAccountId: cardAccount, amount: rs(500), ...input });

    it('takes a card payment without a shift, and one above the balance leaves the customer in credit', async () => {
      const id = await newCustomer();
      await seedLedgerEntry(ctx, { customerId: id, amount: rs(300) });
      const payment = await pay(cashier, { customerId: id, amount: rs(500), referenceNo: ' slip 9 ' });
      expect(payment).toMatchObject({ customerId: id, paymentAccountId: cardAccount, amount: rs(500), referenceNo: 'slip 9', shiftId: null, userId: cashier.id });
      expect((await getCustomer(ctx, id)).balance).toBe(rs(-200));
      const [entry] = await listCustomerLedger(ctx, id);
      expect(entry).toMatchObject({ amount: rs(-500), type: 'payment', refType: 'customer_payment', refId: payment.id, userId: cashier.id });
      expect((await auditRows(ctx, 'customers.payment_received')).filter((r) => r.entityId === payment.id)).toEqual([
        {
          userId: cashier.id,
          approvedBy: null,
          entity: 'customer_payments',
          entityId: payment.id,
          details: { customerId: id, amount: rs(500), accountId: cardAccount },
        },
      ]);
    });

    it('refuses in its order, writing no payment, ledger entry or audit row', async () => {
      const id = await newCustomer();
      const inactive = await newCustomer({ isActive: false });
      const audits = async () => (await auditRows(ctx, 'customers.payment_received')).length;
      const auditsBefore = await audits();
      const cases: [string, Partial<CustomerPaymentInput> & { customerId: string }, Record<string, unknown>][] = [
        ['no amount', { customerId: id, amount: 0 }, { code: 'VALIDATION', details: { fieldErrors: { amount: ['Enter an amount'] } } }],
        ['paisa', { customerId: id, amount: 150 }, { code: 'VALIDATION', details: { fieldErrors: { amount: ['Use whole rupees'] } } }],
        ['no account', { customerId: id, paymentAccountId: '' }, { details: { fieldErrors: { paymentAccountId: ['Choose a payment account'] } } }],
        ['an unknown customer', { customerId: 'nobody' }, { code: 'NOT_FOUND', message: 'Customer not found' }],
        [
          'an inactive customer',
          { customerId: inactive, paymentAccountId: offAccount },
          { code: 'VALIDATION', message: 'This customer is inactive', details: { fieldErrors: { customerId: ['This customer is inactive'] } } },
        ],
        [
          'an inactive account',
          { customerId: id, paymentAccountId: offAccount },
          { code: 'VALIDATION', details: { fieldErrors: { paymentAccountId: ['Choose an active payment account'] } } },
        ],
        [
          'a missing reference',
          { customerId: id, paymentAccountId: bankAccount, referenceNo: '  ' },
          { code: 'VALIDATION', message: 'Meezan needs a transaction ID', details: { fieldErrors: { referenceNo: ['Enter the transaction ID'] } } },
        ],
        [
          'cash without a shift',
          { customerId: id, paymentAccountId: cashAccount },
          { code: 'NO_OPEN_SHIFT', message: 'Open a shift before taking cash' },
        ],
      ];
      for (const [what, input, error] of cases) await expect(pay(owner, input), what).rejects.toMatchObject(error);
      expect([await paymentRows(id), await ledgerRows(id), await audits()]).toEqual([0, 0, auditsBefore]);

      // With the shift open, the same cash payment goes through and records it.
      const shift = await openShift(ctx, owner, { openingCash: 0 });
      await expect(pay(owner, { customerId: id, paymentAccountId: cashAccount })).resolves.toMatchObject({ shiftId: shift.id });
      await expect(pay(owner, { customerId: id, paymentAccountId: bankAccount, referenceNo: 'TX1' })).resolves.toMatchObject({
        referenceNo: 'TX1',
        shiftId: shift.id,
      });
    });

    it('answers a repeated payment id with the saved payment, once before writing and once on the key clash', async () => {
      const id = await newCustomer();
      const paymentId = ctx.ids.newId();
      await pay(cashier, { customerId: id, paymentId, amount: rs(700) });
      await expect(pay(cashier, { customerId: id, paymentId, amount: rs(900) })).rejects.toMatchObject({
        code: 'PAYMENT_ALREADY_SAVED',
        message: 'This payment was already saved',
        details: { paymentId, amount: rs(700) },
      });

      // Two tries of one payment both pass the first check before either writes.
      const racingId = ctx.ids.newId();
      const barrier = createBarrier(2);
      const racer = () => testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { hold: { barrier, calls: 'batch' } } });
      const results = await Promise.allSettled([racer(), racer()].map((on) => pay(cashier, { customerId: id, paymentId: racingId, amount: rs(400) }, on)));
      expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
      const refused = results.find((r) => r.status === 'rejected') as PromiseRejectedResult;
      expect(refused.reason).toMatchObject({ code: 'PAYMENT_ALREADY_SAVED', details: { paymentId: racingId, amount: rs(400) } });
      expect([await paymentRows(id), await ledgerRows(id)]).toEqual([2, 2]);
      expect((await auditRows(ctx, 'customers.payment_received')).filter((r) => r.entityId === racingId)).toHaveLength(1);
      expect((await getCustomer(ctx, id)).balance).toBe(rs(-1_100));
    });
  });

  describe('export', () => {
    it('exports 20,000 customers and refuses 20,001 with the count, reading no rows then', async () => {
      const store = testContext(`${ctx.storeId}-bulk`, { clock: ctx.clockMs, wrap: {} });
      await ensureStoreRows(store);
      const insert = (from: number, to: number) =>
        sqlStep(
          `WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?)
           INSERT INTO customers (id, store_id, name, created_at, updated_at)
           SELECT printf('bulk-%06d', i), ?, printf('Bulk %06d', i), 1, 1 FROM n`,
          [from, to, store.storeId],
        );
      await runSteps(store, [insert(1, 20_000)]);
      const rows = await exportCustomers(store);
      expect(rows).toHaveLength(20_000);
      expect(rows[19_999]).toMatchObject({ name: 'Bulk 020000', balance: 0 });

      await runSteps(store, [insert(20_001, 20_001)]);
      store.driver.clear();
      await expect(exportCustomers(store)).rejects.toMatchObject({
        code: 'VALIDATION',
        message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
      });
      expect(store.driver.calls).toHaveLength(1);
    });
  });
});
