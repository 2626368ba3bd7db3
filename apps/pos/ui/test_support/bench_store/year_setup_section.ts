// The shop the year of documents happens in, made before anything is sold: this PC as the main
// PC, two counters and a third that was removed half-way through the year; the payment accounts
// beside the built-in Cash (two wallets, one needing a transaction ID, a bank account and a card
// machine); a fourth cashier, deactivated when that counter went; the default expense
// categories, seeded as the expenses screen seeds them; reporting to the tax authority. Nothing here without a year of documents.
import { eq } from 'drizzle-orm';

import { auditStep, queryStep } from '../../data';
import { appMeta, devices, expenseCategories, paymentAccounts, store, users } from '../../data/schema';
import { DAY_MS } from '../../stock';
import { addUser } from '../frame_host';
import type { BenchSection, Generation, YearAccounts, YearShop } from './generation_types';
import { shopDays } from './year_calendar';

const EXPENSE_CATEGORIES = [
  'Rent', 'Salaries & wages', 'Electricity', 'Gas', 'Water', 'Internet & phone', 'Repairs & maintenance',
  'Transport & delivery', 'Tea & refreshments', 'Cleaning', 'Government fees & licences', 'Other',
];

/** Notes money moving through an account at `at`. */
export function addFlow(year: YearShop, accountId: string | null, at: number, amount: number): void {
  if (accountId === null) return;
  let pairs = year.flows.get(accountId);
  if (pairs === undefined) year.flows.set(accountId, (pairs = []));
  pairs.push(at, amount);
}

export const yearSetupSection: BenchSection = {
  name: 'PCs, payment accounts, a retired cashier, expense categories',
  async make(g) {
    if (g.options.sizes.documents === undefined) return;
    const { ctx, writer, made, start, options } = g;
    const days = shopDays(start, options.now);
    if (days.length < 2) throw new Error('bench store: a year of documents needs at least two shop days');
    const retiredDay = Math.floor(days.length / 2);
    const setUpAt = start - 30 * DAY_MS;
    ctx.clockMs.ms = setUpAt;

    const cash = await cashAccount(g);
    const accounts: YearAccounts = {
      cash,
      wallet: await account(g, 'Mobile wallet', 'wallet', false, 1),
      walletWithReference: await account(g, 'Wallet with transaction ID', 'wallet', true, 2),
      bank: await account(g, 'Bank account', 'bank', false, 3),
      card: await account(g, 'Card machine', 'card', false, 4),
    };

    const device = async (name: string, kind: 'main' | 'counter', removedAt: number | null = null) => {
      const id = ctx.ids.newId();
      await writer.add(
        queryStep(ctx.db.insert(devices).values({ id, storeId: ctx.storeId, name, kind, createdAt: setUpAt, updatedAt: removedAt ?? setUpAt, deletedAt: removedAt })),
      );
      return id;
    };
    const mainDeviceId = await device('Main PC', 'main');
    const counters = [await device('Counter 1', 'counter'), await device('Counter 2', 'counter')];
    const retiredAt = days[retiredDay];
    const removedCounter = await device('Counter 3', 'counter', retiredAt);

    const retired = await addUser(ctx, { name: 'Cashier 4', username: 'cashier4', role: 'cashier', pin: '4739', createdAt: setUpAt });
    ctx.clockMs.ms = retiredAt;
    await writer.add(
      queryStep(ctx.db.update(users).set({ isActive: false, updatedAt: retiredAt }).where(eq(users.id, retired.id))),
      auditStep(ctx, { userId: made.ownerId, action: 'users.deactivated', entity: 'users', entityId: retired.id }),
    );

    ctx.clockMs.ms = setUpAt;
    const categories = EXPENSE_CATEGORIES.map((name) => ({ id: ctx.ids.newId(), name }));
    await writer.add(
      ...categories.map((c) =>
        queryStep(ctx.db.insert(expenseCategories).values({ id: c.id, storeId: ctx.storeId, name: c.name, createdAt: setUpAt, updatedAt: setUpAt })),
      ),
      queryStep(ctx.db.insert(appMeta).values({ key: 'expense_categories_seeded', value: String(setUpAt) })),
      auditStep(ctx, { userId: null, action: 'expenses.categories_seeded', entity: 'expense_categories', details: { count: categories.length } }),
    );

    // Reporting to the tax authority from two months in: the triggers then give each sale and
    // return its submission row.
    const fiscalGoLiveAt = days[Math.min(59, days.length - 1)];
    await writer.add(queryStep(ctx.db.update(store).set({ fiscalAuthority: 'fbr', fiscalGoLiveAt, updatedAt: setUpAt }).where(eq(store.id, ctx.storeId))));

    const [first, second, third] = made.cashierIds;
    made.year = {
      days,
      accounts,
      mainDeviceId,
      crew: [
        { cashierId: first, deviceId: counters[0] },
        { cashierId: second, deviceId: counters[1] },
        { cashierId: third, deviceId: mainDeviceId },
        { cashierId: retired.id, deviceId: removedCounter },
      ],
      retiredDay,
      categories,
      shiftIds: [],
      fiscalGoLiveAt,
      received: [],
      flows: new Map(),
      returnable: [],
    };
  },
};

/** The store's first live cash account, which the sections pay and receive through. */
export async function cashAccount({ ctx }: Pick<Generation, 'ctx'>): Promise<string> {
  const { rows } = await ctx.driver.query(
    "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
    [ctx.storeId],
    'all',
  );
  return String((rows as [string][])[0][0]);
}

async function account({ ctx, writer }: Generation, name: string, type: 'wallet' | 'bank' | 'card', requireReference: boolean, sortOrder: number): Promise<string> {
  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  await writer.add(
    queryStep(
      ctx.db.insert(paymentAccounts).values({
        id,
        storeId: ctx.storeId,
        name,
        type,
        accountTitle: type === 'card' ? '' : 'Shifa Medical Store',
        accountNo: type === 'card' ? '' : `0300${sortOrder}55501${sortOrder}`,
        requireReference,
        showOnReceipt: type !== 'card',
        sortOrder,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  );
  return id;
}
