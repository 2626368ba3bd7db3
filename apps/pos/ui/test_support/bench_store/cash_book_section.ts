// The cash book from the first day, as the cash book screen writes it: every account's opening
// balance before the shop opens on day one; then each evening after closing, the card machine's
// takings moved to the bank once a week, cash banked every few days when the drawer is full, the
// owner taking cash home (and now and then bringing some back), and the drawer counted against
// the balance the book expects at that moment, usually matching. The generator follows each
// account's balance from the money the other sections noted, so counts and moves are the ones a
// shop would make.
import { auditStep, queryStep } from '../../data';
import { cashEntries } from '../../data/schema';
import type { BenchSection, YearShop } from './generation_types';
import { OPENS_MS } from './year_calendar';

const MINUTE_MS = 60_000;
const EVENING_MS = 23 * 60 * MINUTE_MS;
const RUPEE = 100;

/** Running balances from the noted money, taken in time order. */
class Balances {
  private readonly order = new Map<string, { at: Float64Array; amount: Float64Array; next: number }>();
  readonly now = new Map<string, number>();

  constructor(year: YearShop, accounts: readonly string[]) {
    for (const id of accounts) {
      const pairs = year.flows.get(id) ?? [];
      const n = pairs.length / 2;
      const idx = Array.from({ length: n }, (_, i) => i).sort((a, b) => pairs[2 * a] - pairs[2 * b]);
      this.order.set(id, { at: Float64Array.from(idx, (i) => pairs[2 * i]), amount: Float64Array.from(idx, (i) => pairs[2 * i + 1]), next: 0 });
      this.now.set(id, 0);
    }
  }

  /** The account's balance just before `at`, its own entries included. */
  at(id: string, at: number): number {
    const o = this.order.get(id);
    if (o === undefined) throw new Error(`bench store: no balance kept for ${id}`);
    let balance = this.now.get(id) ?? 0;
    for (; o.next < o.at.length && o.at[o.next] < at; o.next += 1) balance += o.amount[o.next];
    this.now.set(id, balance);
    return balance;
  }

  add(id: string, amount: number): void {
    this.now.set(id, (this.now.get(id) ?? 0) + amount);
  }
}

export const cashBookSection: BenchSection = {
  name: 'the cash book',
  async make({ ctx, random, writer, made }) {
    const year = made.year;
    if (year === undefined) return;
    const { accounts } = year;
    const userId = made.ownerId;
    ctx.deviceId = year.mainDeviceId;
    const all = [accounts.cash, accounts.wallet, accounts.walletWithReference, accounts.bank, accounts.card];
    const balances = new Balances(year, all);
    const entry = (accountId: string, type: 'opening' | 'owner_in' | 'owner_out' | 'move' | 'count', amount: number, extra: { counted?: number; refId?: string; note?: string } = {}) => {
      const id = ctx.ids.newId();
      balances.add(accountId, amount);
      return {
        id,
        step: queryStep(
          ctx.db.insert(cashEntries).values({
            id,
            storeId: ctx.storeId,
            accountId,
            type,
            amount,
            counted: extra.counted ?? null,
            refId: extra.refId ?? null,
            note: extra.note ?? '',
            userId,
            deviceId: year.mainDeviceId,
            createdAt: ctx.clock.now(),
          }),
        ),
      };
    };

    // Day one, before opening: every account's balance as the owner found it.
    ctx.clockMs.ms = year.days[0] + OPENS_MS - 30 * MINUTE_MS;
    const openings: [string, number][] = [
      [accounts.cash, random.int(50, 300) * 100 * RUPEE],
      [accounts.wallet, random.int(0, 200) * 100 * RUPEE],
      [accounts.walletWithReference, random.int(0, 200) * 100 * RUPEE],
      [accounts.bank, random.int(2_000, 9_000) * 100 * RUPEE],
      [accounts.card, 0],
    ];
    for (const [accountId, counted] of openings) {
      balances.at(accountId, ctx.clock.now());
      const { id, step } = entry(accountId, 'opening', counted, { counted });
      await writer.add(step, auditStep(ctx, { userId, action: 'cash.opening_set', entity: 'cash_entries', entityId: id, details: { accountId, counted } }));
    }

    const move = async (fromAccountId: string, toAccountId: string, amount: number) => {
      const refId = ctx.ids.newId();
      const out = entry(fromAccountId, 'move', -amount, { refId });
      const into = entry(toAccountId, 'move', amount, { refId });
      await writer.add(out.step, into.step, auditStep(ctx, { userId, action: 'cash.moved', entity: 'cash_entries', entityId: refId, details: { fromAccountId, toAccountId, amount } }));
    };

    for (let day = 0; day < year.days.length; day += 1) {
      const evening = year.days[day] + EVENING_MS;
      ctx.clockMs.ms = evening + 5 * MINUTE_MS;
      const card = balances.at(accounts.card, ctx.clock.now());
      if (day % 7 === 6 && card > 0) await move(accounts.card, accounts.bank, card);

      ctx.clockMs.ms = evening + 10 * MINUTE_MS;
      let drawer = balances.at(accounts.cash, ctx.clock.now());
      if (day % 3 === 2 && drawer > 60_000 * RUPEE) {
        await move(accounts.cash, accounts.bank, Math.floor(drawer / 2 / (1_000 * RUPEE)) * 1_000 * RUPEE);
        drawer = balances.at(accounts.cash, ctx.clock.now());
      }

      ctx.clockMs.ms = evening + 15 * MINUTE_MS;
      if (drawer > 40_000 * RUPEE && random.chance(0.3)) {
        const amount = random.int(5, 20) * 1_000 * RUPEE;
        const { id, step } = entry(accounts.cash, 'owner_out', -amount, { note: 'Taken home' });
        await writer.add(step, auditStep(ctx, { userId, action: 'cash.owner_out', entity: 'cash_entries', entityId: id, details: { accountId: accounts.cash, amount } }));
      } else if (drawer < 10_000 * RUPEE && random.chance(0.5)) {
        const amount = random.int(5, 20) * 1_000 * RUPEE;
        const { id, step } = entry(accounts.cash, 'owner_in', amount, { note: 'Change for the drawer' });
        await writer.add(step, auditStep(ctx, { userId, action: 'cash.owner_in', entity: 'cash_entries', entityId: id, details: { accountId: accounts.cash, amount } }));
      }

      ctx.clockMs.ms = evening + 30 * MINUTE_MS;
      const expected = balances.at(accounts.cash, ctx.clock.now());
      const off = random.chance(0.85) ? 0 : random.int(-30, 10) * 10 * RUPEE;
      const counted = Math.max(0, expected + off);
      const difference = counted - expected;
      const { id, step } = entry(accounts.cash, 'count', difference, { counted });
      await writer.add(step, auditStep(ctx, { userId, action: 'cash.counted', entity: 'cash_entries', entityId: id, details: { accountId: accounts.cash, counted, expected, difference } }));
    }
  },
};
