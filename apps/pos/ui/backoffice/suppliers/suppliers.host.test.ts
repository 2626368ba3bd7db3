// Suppliers and their ledger against the real program: the opening balance as entries of its
// change, payments and money received with their signs and checks in order, unique names,
// the literal search, the ledger's pages, what the store owes all suppliers, a plan refused
// half-way, and who may write.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import {
  auditRows,
  ensureStoreRows,
  rowsOf,
  runSteps,
  startFrameHost,
  tableCounts,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore, seedUser } from '../../test_support/seeds';
import {
  countSuppliers,
  createSupplier,
  listSuppliers,
  listSuppliersWithBalance,
  loadSupplier,
  openingBalanceOf,
  paySupplier,
  receiveSupplierRefund,
  supplierBalance,
  supplierEntryKind,
  supplierLedgerPage,
  totalPayable,
  updateSupplier,
  type SupplierPaymentInput,
} from '../index';

const rs = (rupees: number) => rupees * 100;

describe('suppliers against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cashAccount: string;
  let bankAccount: string;
  let offAccount: string;
  let names = 0;

  const newName = () => `Distributor ${++names}`;
  const ledgerOf = (supplierId: string) =>
    rowsOf(ctx, 'SELECT amount, type, ref_type, ref_id FROM supplier_ledger WHERE supplier_id = ? ORDER BY created_at, rowid', [supplierId]);
  const payments = (supplierId: string) =>
    rowsOf(ctx, 'SELECT amount, payment_account_id, reference_no FROM supplier_payments WHERE supplier_id = ? ORDER BY created_at, rowid', [supplierId]);
  const audited = async (action: string, entityId: string) => (await auditRows(ctx, action)).filter((r) => r.entityId === entityId);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'bilal', name: 'Bilal', role: 'cashier', pin: '2222' });
    cashAccount = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    bankAccount = await seedPaymentAccount(ctx, { name: 'Meezan', type: 'bank', sortOrder: 2, requireReference: true });
    offAccount = await seedPaymentAccount(ctx, { name: 'Old wallet', type: 'wallet', sortOrder: 3, isActive: false });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('keeps the opening balance as entries of each change, then pays and takes money back with opposite signs', async () => {
    const none = await createSupplier(ctx, owner, { name: newName(), openingBalance: 0 });
    expect(await ledgerOf(none.id)).toEqual([]);
    expect(await audited('purchasing.opening_balance_set', none.id)).toEqual([]);

    const created = await createSupplier(ctx, owner, { name: `  ${newName()} `, phone: ' 042 (111) 22-33 ', ntn: ' 1234567-8 ', openingBalance: rs(5_000) });
    const id = created.id;
    expect(created).toMatchObject({ name: `Distributor ${names}`, phone: '042 (111) 22-33', ntn: '1234567-8', address: '' });
    expect(await supplierBalance(ctx, id)).toBe(rs(5_000));
    await updateSupplier(ctx, owner, id, { name: created.name, openingBalance: rs(3_000) });
    // Unchanged, and left out: neither adds an entry; every save is audited.
    await updateSupplier(ctx, owner, id, { name: created.name, openingBalance: rs(3_000) });
    await updateSupplier(ctx, owner, id, { name: created.name, address: 'Hall Road' });
    expect(await openingBalanceOf(ctx, id)).toBe(rs(3_000));
    expect(await audited('purchasing.opening_balance_set', id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'suppliers', entityId: id, details: { openingBalance: rs(5_000), previous: 0 } },
      { userId: owner.id, approvedBy: null, entity: 'suppliers', entityId: id, details: { openingBalance: rs(3_000), previous: rs(5_000) } },
    ]);
    expect(await audited('purchasing.supplier_created', id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'suppliers', entityId: id, details: { name: created.name } },
    ]);
    expect((await audited('purchasing.supplier_updated', id)).map((r) => r.details)).toEqual([{}, {}, {}]);

    const paid = await paySupplier(ctx, owner, { supplierId: id, paymentAccountId: bankAccount, amount: rs(4_000), referenceNo: ' CHQ 71 ' });
    expect(await supplierBalance(ctx, id)).toBe(rs(-1_000));
    await expect(receiveSupplierRefund(ctx, owner, { supplierId: id, paymentAccountId: cashAccount, amount: rs(1_000) + 1 })).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'The supplier owes you only Rs 1,000',
      details: { fieldErrors: { amount: ['The supplier owes you only Rs 1,000'] } },
    });
    const received = await receiveSupplierRefund(ctx, owner, { supplierId: id, paymentAccountId: cashAccount, amount: rs(1_000) });
    await expect(receiveSupplierRefund(ctx, owner, { supplierId: id, paymentAccountId: cashAccount, amount: 1 })).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { amount: ['This supplier does not owe you any money'] } },
    });

    expect(await payments(id)).toEqual([
      [rs(4_000), bankAccount, 'CHQ 71'],
      [rs(-1_000), cashAccount, ''],
    ]);
    expect(await ledgerOf(id)).toEqual([
      [rs(5_000), 'adjustment', 'opening_balance', null],
      [rs(-2_000), 'adjustment', 'opening_balance', null],
      [rs(-4_000), 'payment', 'supplier_payment', paid.id],
      [rs(1_000), 'payment', 'supplier_refund', received.id],
    ]);
    expect(await supplierBalance(ctx, id)).toBe(0);
    expect((await supplierLedgerPage(ctx, id)).map(supplierEntryKind)).toEqual(['moneyReceived', 'payment', 'openingBalance', 'openingBalance']);
    expect(await audited('purchasing.payment_recorded', paid.id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'supplier_payments', entityId: paid.id, details: { supplierId: id, amount: rs(4_000), paymentAccountId: bankAccount } },
    ]);
    expect(await audited('purchasing.refund_received', received.id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'supplier_payments', entityId: received.id, details: { supplierId: id, amount: rs(1_000), paymentAccountId: cashAccount } },
    ]);
  });

  it('refuses what the forms refuse, with the field and its text, and writes nothing', async () => {
    const before = await tableCounts(ctx);
    const supplierCases: [string, Record<string, unknown>, Record<string, string[]>][] = [
      ['a one-letter name after trimming', { name: ' A ' }, { name: ['Enter a supplier name'] }],
      ['an 81-character name', { name: 'x'.repeat(81) }, { name: ['Name is too long'] }],
      ['letters in the phone', { name: newName(), phone: '0300-CALL' }, { phone: ['Enter a valid phone number'] }],
      ['a 21-character phone', { name: newName(), phone: '1'.repeat(21) }, { phone: ['Phone number is too long'] }],
      ['a 201-character address', { name: newName(), address: 'a'.repeat(201) }, { address: ['Address is too long'] }],
      ['a 21-character NTN', { name: newName(), ntn: '9'.repeat(21) }, { ntn: ['NTN is too long'] }],
      ['an opening balance as text', { name: newName(), openingBalance: '100' }, { openingBalance: ['Enter the amount in whole rupees'] }],
      ['an opening balance in paisa', { name: newName(), openingBalance: 250 }, { openingBalance: ['Use whole rupees'] }],
      ['a negative opening balance', { name: newName(), openingBalance: -100 }, { openingBalance: ['Enter 0 or more'] }],
      ['an opening balance too large', { name: newName(), openingBalance: rs(100_000_001) }, { openingBalance: ['Amount is too large'] }],
    ];
    for (const [what, input, fieldErrors] of supplierCases) {
      await expect(createSupplier(ctx, owner, input as never), what).rejects.toMatchObject({ code: 'VALIDATION', details: { fieldErrors } });
    }
    // The top of the range is allowed.
    const top = await createSupplier(ctx, owner, { name: newName(), openingBalance: rs(100_000_000) });
    expect(await supplierBalance(ctx, top.id)).toBe(rs(100_000_000));
    const afterTop = await tableCounts(ctx);

    const supplierId = (await createSupplier(ctx, owner, { name: newName() })).id;
    const withSupplier = await tableCounts(ctx);
    const pay = (input: Partial<SupplierPaymentInput>) => paySupplier(ctx, owner, { supplierId, paymentAccountId: cashAccount, amount: rs(100), ...input });
    const paymentCases: [string, Partial<SupplierPaymentInput>, Record<string, unknown>][] = [
      ['no supplier', { supplierId: '' }, { code: 'VALIDATION', details: { fieldErrors: { supplierId: ['Choose a supplier'] } } }],
      ['no account', { paymentAccountId: '' }, { code: 'VALIDATION', details: { fieldErrors: { paymentAccountId: ['Choose a payment account'] } } }],
      ['no amount', { amount: 0 }, { code: 'VALIDATION', details: { fieldErrors: { amount: ['Enter an amount'] } } }],
      ['too much', { amount: rs(100_000_000) + 1 }, { code: 'VALIDATION', details: { fieldErrors: { amount: ['Amount is too large'] } } }],
      ['a long reference', { referenceNo: 'r'.repeat(61) }, { code: 'VALIDATION', details: { fieldErrors: { referenceNo: ['Reference is too long'] } } }],
      ['an unknown supplier', { supplierId: 'nobody' }, { code: 'NOT_FOUND', message: 'Supplier not found' }],
      ['an inactive account', { paymentAccountId: offAccount }, { code: 'VALIDATION', details: { fieldErrors: { paymentAccountId: ['Choose an active payment account'] } } }],
      [
        'a missing reference',
        { paymentAccountId: bankAccount, referenceNo: '   ' },
        { code: 'VALIDATION', message: 'Meezan needs a transaction ID', details: { fieldErrors: { referenceNo: ['Enter the transaction ID'] } } },
      ],
    ];
    for (const [what, input, error] of paymentCases) await expect(pay(input), what).rejects.toMatchObject(error);
    // The supplier check comes before the account's: an unknown supplier with a bad account is still "not found".
    await expect(pay({ supplierId: 'nobody', paymentAccountId: offAccount })).rejects.toMatchObject({ code: 'NOT_FOUND' });
    await expect(updateSupplier(ctx, owner, 'nobody', { name: newName() })).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Supplier not found' });
    expect(await tableCounts(ctx)).toEqual(withSupplier);
    expect(afterTop.suppliers).toBe(before.suppliers + 1);
  });

  it('keeps names unique among live suppliers across case and spaces, renames included, never against itself', async () => {
    const a = await createSupplier(ctx, owner, { name: 'Pak Medicos' });
    const b = await createSupplier(ctx, owner, { name: 'Zafar Traders' });
    const clash = { code: 'CONFLICT', message: 'A supplier with this name already exists', details: { fieldErrors: { name: ['A supplier with this name already exists'] } } };
    await expect(createSupplier(ctx, owner, { name: '  pak MEDICOS ' })).rejects.toMatchObject(clash);
    await expect(updateSupplier(ctx, owner, b.id, { name: 'PAK medicos' })).rejects.toMatchObject(clash);
    expect((await loadSupplier(ctx, b.id)).name).toBe('Zafar Traders');
    await expect(updateSupplier(ctx, owner, a.id, { name: ' Pak Medicos ', phone: '0300 1234567' })).resolves.toMatchObject({ name: 'Pak Medicos', phone: '0300 1234567' });

    // A deleted supplier holds no name.
    await runSteps(ctx, [sqlStep('UPDATE suppliers SET deleted_at = 1 WHERE id = ?', [b.id], 1)]);
    await expect(createSupplier(ctx, owner, { name: 'zafar traders' })).resolves.toMatchObject({ name: 'zafar traders' });
    await expect(loadSupplier(ctx, b.id)).rejects.toMatchObject({ code: 'NOT_FOUND' });
    expect((await listSuppliers(ctx)).map((s) => s.id)).not.toContain(b.id);
  });

  it('searches the name for the typed text literally, and counts with the same filter', async () => {
    const store = testContext(`${ctx.storeId}-search`, { clock: ctx.clockMs });
    await ensureStoreRows(store);
    for (const name of ['Flat 50% Off Pharma', 'Fifty Plus', 'Al_Shifa', 'Alpha Shifa', 'Beta 50 Traders']) await createSupplier(store, owner, { name });
    const found = async (search: string) => (await listSuppliersWithBalance(store, { search })).map((s) => s.name);
    const cases: [string, string[]][] = [
      ['50%', ['Flat 50% Off Pharma']],
      [' 50 ', ['Beta 50 Traders', 'Flat 50% Off Pharma']],
      ['_', ['Al_Shifa']],
      ['AL_S', ['Al_Shifa']],
      ['shifa', ['Al_Shifa', 'Alpha Shifa']],
      ['', ['Al_Shifa', 'Alpha Shifa', 'Beta 50 Traders', 'Fifty Plus', 'Flat 50% Off Pharma']],
    ];
    for (const [search, names] of cases) {
      expect(await found(search), search).toEqual(names);
      expect(await countSuppliers(store, { search }), search).toBe(names.length);
    }
    expect((await listSuppliersWithBalance(store, { limit: 2, offset: 1 })).map((s) => s.name)).toEqual(['Alpha Shifa', 'Beta 50 Traders']);
  });

  it('pages the ledger newest first, telling apart two entries of one moment by id', async () => {
    const { id } = await createSupplier(ctx, owner, { name: newName() });
    const at = ctx.clock.now();
    const entry = (entryId: string, createdAt: number, amount: number) =>
      sqlStep("INSERT INTO supplier_ledger (id, store_id, supplier_id, amount, type, created_at) VALUES (?, ?, ?, ?, 'adjustment', ?)", [
        entryId,
        ctx.storeId,
        id,
        rs(amount),
        createdAt,
      ]);
    await runSteps(ctx, [entry(`${id}-a`, at, 100), entry(`${id}-b`, at, 200), entry(`${id}-c`, at - 1_000, 300), entry(`${id}-d`, at + 1, 400)]);
    const ids = (entries: { id: string }[]) => entries.map((e) => e.id.slice(id.length + 1));
    expect(ids(await supplierLedgerPage(ctx, id))).toEqual(['d', 'b', 'a', 'c']);
    expect(ids(await supplierLedgerPage(ctx, id, { limit: 2 }))).toEqual(['d', 'b']);
    expect(ids(await supplierLedgerPage(ctx, id, { before: { createdAt: at, id: `${id}-b` } }))).toEqual(['a', 'c']);
    expect(ids(await supplierLedgerPage(ctx, id, { before: { createdAt: at, id: `${id}-a` } }))).toEqual(['c']);
    expect(await supplierLedgerPage(ctx, id, { before: { createdAt: at - 1_000, id: `${id}-c` } })).toEqual([]);
  });

  it('totals what the store owes its live suppliers, one that owes the store counting 0', async () => {
    const store = testContext(`${ctx.storeId}-payable`, { clock: ctx.clockMs });
    await ensureStoreRows(store);
    expect(await totalPayable(store)).toBe(0);
    await createSupplier(store, owner, { name: 'Owed', openingBalance: rs(5_000) });
    const inCredit = await createSupplier(store, owner, { name: 'In credit', openingBalance: rs(1_000) });
    const gone = await createSupplier(store, owner, { name: 'Deleted', openingBalance: rs(700) });
    const cash = String((await rowsOf(store, "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash'", [store.storeId]))[0][0]);
    await paySupplier(store, owner, { supplierId: inCredit.id, paymentAccountId: cash, amount: rs(4_000) });
    await runSteps(store, [sqlStep('UPDATE suppliers SET deleted_at = 1 WHERE id = ?', [gone.id], 1)]);
    expect(await totalPayable(store)).toBe(rs(5_000));
    expect((await listSuppliersWithBalance(store)).map((s) => [s.name, s.balance])).toEqual([
      ['In credit', rs(-3_000)],
      ['Owed', rs(5_000)],
    ]);
    // Another store's ledger is not this store's.
    expect(await totalPayable(ctx)).not.toBe(await totalPayable(store));
  });

  it('leaves the supplier and its ledger as they were when the update is refused half-way', async () => {
    const supplier = await createSupplier(ctx, owner, { name: newName(), openingBalance: rs(100) });
    // Another PC removes the supplier between the reads and the plan: the update changes no row.
    const racing = testContext(ctx.storeId, {
      clock: ctx.clockMs,
      wrap: { inject: [{ batch: 1, when: 'before', plan: [sqlStep('UPDATE suppliers SET deleted_at = 5 WHERE id = ?', [supplier.id], 1)] }] },
    });
    const before = await tableCounts(ctx);
    await expect(updateSupplier(racing, owner, supplier.id, { name: 'Renamed', openingBalance: rs(900) })).rejects.toThrow();
    // Only the other PC's change went out.
    expect(await tableCounts(ctx)).toEqual({ ...before, outbox: before.outbox + 1 });
    expect(await rowsOf(ctx, 'SELECT name, deleted_at FROM suppliers WHERE id = ?', [supplier.id])).toEqual([[supplier.name, 5]]);
    expect(await openingBalanceOf(ctx, supplier.id)).toBe(rs(100));
  });

  it('lets only those who manage purchases write', async () => {
    const supplier = await createSupplier(ctx, owner, { name: newName(), openingBalance: rs(100) });
    const before = await tableCounts(ctx);
    const refused: [string, () => Promise<unknown>][] = [
      ['adding', () => createSupplier(ctx, cashier, { name: newName() })],
      ['changing', () => updateSupplier(ctx, cashier, supplier.id, { name: supplier.name })],
      ['paying', () => paySupplier(ctx, cashier, { supplierId: supplier.id, paymentAccountId: cashAccount, amount: rs(100) })],
      ['taking money back', () => receiveSupplierRefund(ctx, cashier, { supplierId: supplier.id, paymentAccountId: cashAccount, amount: rs(100) })],
    ];
    for (const [what, call] of refused) {
      await expect(call(), what).rejects.toMatchObject({ code: 'FORBIDDEN', message: 'You do not have permission to do this' });
    }
    expect(await tableCounts(ctx)).toEqual(before);
  });
});
