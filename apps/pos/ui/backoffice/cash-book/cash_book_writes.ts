// The owner's own cash-book entries: opening balances, money put in or taken out, moves between
// accounts and counts. Entries are never changed or removed; a correction is a further entry.
// While the store counts cash by shift the book is frozen and every write is refused.
import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  queryStep,
  runPlan,
  sqlStep,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { cashEntries } from '../../data/schema';
import { roundToRupee } from '../../kit/money/money';
import type { SessionUser } from '../../kit/store/session_user';
import { usesShifts } from '../../kit/store/store_settings';
import { readLiveAccountRows } from '../payment-accounts/payment_accounts';
import {
  CHOOSE_ACCOUNT,
  cashCountInput,
  cashMoveInput,
  cashOpeningInput,
  ownerCashInput,
  type CashCountInput,
  type CashMoveInput,
  type CashOpeningInput,
  type OwnerCashInput,
} from './cash_book_input';
import { readAccountBalance, readStarts, type CashEntry } from './cash_book_reads';

export const SHIFTS_IN_USE = 'This shop counts cash by shift. The cash book is for shops that do not use shifts.';

type LiveAccounts = Awaited<ReturnType<typeof readLiveAccountRows>>;

function fieldError(code: string, field: string, message: string): DomainError {
  return new DomainError(code, message, { fieldErrors: { [field]: [message] } });
}

/** The permission, the input and the shift switch, which every write checks first. */
async function checkWrite<T>(ctx: DomainContext, actor: SessionUser, parse: () => T): Promise<T> {
  assertPermission(actor, 'manage_expenses');
  const input = parse();
  if (await usesShifts(ctx)) throw new DomainError(DomainErrorCode.VALIDATION, SHIFTS_IN_USE);
  return input;
}

/** The live account `field` names, which must already have its opening. */
function startedAccount(accounts: LiveAccounts, starts: Map<string, number>, accountId: string, field: string) {
  const account = accounts.find((row) => row.id === accountId);
  if (account === undefined) throw fieldError(DomainErrorCode.VALIDATION, field, CHOOSE_ACCOUNT);
  if (!starts.has(accountId)) throw fieldError(DomainErrorCode.VALIDATION, field, `Enter the opening balance of ${account.name} first`);
  return account;
}

async function accountsAndStarts(ctx: DomainContext) {
  return Promise.all([readLiveAccountRows(ctx), readStarts(ctx)]);
}

function entryRow(ctx: DomainContext, actor: SessionUser, at: number, fields: Pick<CashEntry, 'accountId' | 'type' | 'amount'> & Partial<CashEntry>): CashEntry {
  return {
    id: ctx.ids.newId(),
    storeId: ctx.storeId,
    counted: null,
    refId: null,
    note: '',
    userId: actor.id,
    deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
    createdAt: at,
    ...fields,
  };
}

function alreadyOpened(name: string): DomainError {
  return new DomainError(DomainErrorCode.CONFLICT, `${name} already has its opening balance. Check its balance to correct it.`);
}

/**
 * An opening that is written only while its account has none: two PCs that both read "no
 * opening" cannot both start the same account, so a balance is never counted twice.
 */
function openingStep(row: CashEntry): PlanStep {
  return sqlStep(
    `INSERT INTO cash_entries (id, store_id, account_id, type, amount, counted, ref_id, note, user_id, device_id, created_at)
     SELECT ?, ?, ?, 'opening', ?, ?, NULL, ?, ?, ?, ?
      WHERE NOT EXISTS (SELECT 1 FROM cash_entries WHERE store_id = ? AND account_id = ? AND type = 'opening')`,
    [row.id, row.storeId, row.accountId, row.amount, row.counted, row.note, row.userId, row.deviceId, row.createdAt, row.storeId, row.accountId],
    1,
  );
}

export async function setCashOpening(ctx: DomainContext, actor: SessionUser, raw: CashOpeningInput): Promise<void> {
  const input = await checkWrite(ctx, actor, () => validateInput(cashOpeningInput, raw));
  const [accounts, starts] = await accountsAndStarts(ctx);
  const named = new Set<string>();
  const opened = input.balances.map((balance) => {
    const account = accounts.find((row) => row.id === balance.accountId);
    if (account === undefined || named.has(balance.accountId)) {
      throw new DomainError(DomainErrorCode.VALIDATION, 'Choose each payment account once');
    }
    named.add(balance.accountId);
    if (starts.has(account.id)) throw alreadyOpened(account.name);
    return { account, counted: balance.counted };
  });
  const drawerStarted = accounts.some((row) => row.type === 'cash' && (starts.has(row.id) || named.has(row.id)));
  if (!drawerStarted) throw new DomainError(DomainErrorCode.VALIDATION, 'Enter the cash in the drawer to start the cash book');

  const at = ctx.clock.now();
  const steps = opened.flatMap(({ account, counted }) => {
    const row = entryRow(ctx, actor, at, { accountId: account.id, type: 'opening', amount: counted, counted, note: input.note });
    return [
      openingStep(row),
      auditStep(ctx, {
        userId: actor.id,
        action: 'cash.opening_set',
        entity: 'cash_entries',
        entityId: row.id,
        details: { accountId: account.id, counted },
      }),
    ];
  });
  try {
    await runPlan(ctx.driver, steps);
  } catch (error) {
    if (!(error instanceof GuardFailedError)) throw error;
    // Another PC started one of these accounts since they were read.
    const now = await readStarts(ctx);
    const taken = opened.find(({ account }) => now.has(account.id));
    if (taken === undefined) throw error;
    throw alreadyOpened(taken.account.name);
  }
}

export async function recordOwnerCash(ctx: DomainContext, actor: SessionUser, raw: OwnerCashInput): Promise<CashEntry> {
  const input = await checkWrite(ctx, actor, () => validateInput(ownerCashInput, raw));
  const [accounts, starts] = await accountsAndStarts(ctx);
  startedAccount(accounts, starts, input.accountId, 'accountId');
  const amount = input.type === 'owner_in' ? input.amount : -input.amount;
  const row = entryRow(ctx, actor, ctx.clock.now(), { accountId: input.accountId, type: input.type, amount, note: input.note });
  await runPlan(ctx.driver, [
    queryStep(ctx.db.insert(cashEntries).values(row)),
    auditStep(ctx, {
      userId: actor.id,
      action: `cash.${input.type}`,
      entity: 'cash_entries',
      entityId: row.id,
      details: { accountId: input.accountId, amount: input.amount },
    }),
  ]);
  return row;
}

export async function moveCash(ctx: DomainContext, actor: SessionUser, raw: CashMoveInput): Promise<void> {
  const input = await checkWrite(ctx, actor, () => validateInput(cashMoveInput, raw));
  const [accounts, starts] = await accountsAndStarts(ctx);
  startedAccount(accounts, starts, input.fromAccountId, 'fromAccountId');
  startedAccount(accounts, starts, input.toAccountId, 'toAccountId');
  if (input.fromAccountId === input.toAccountId) {
    throw fieldError(DomainErrorCode.VALIDATION, 'toAccountId', 'Choose two different accounts');
  }
  const at = ctx.clock.now();
  const refId = ctx.ids.newId();
  const leg = (accountId: string, amount: number) => entryRow(ctx, actor, at, { accountId, type: 'move', amount, refId, note: input.note });
  await runPlan(ctx.driver, [
    queryStep(ctx.db.insert(cashEntries).values(leg(input.fromAccountId, -input.amount))),
    queryStep(ctx.db.insert(cashEntries).values(leg(input.toAccountId, input.amount))),
    auditStep(ctx, {
      userId: actor.id,
      action: 'cash.moved',
      entity: 'cash_entries',
      entityId: refId,
      details: { fromAccountId: input.fromAccountId, toAccountId: input.toAccountId, amount: input.amount },
    }),
  ]);
}

/**
 * A count of the drawer or a check of another account's balance. The entry's amount is what
 * brings the book to the counted figure, against the balance rounded to whole rupees (entries
 * hold whole rupees); a sale between the read and the plan changes that difference.
 */
export async function countCash(ctx: DomainContext, actor: SessionUser, raw: CashCountInput): Promise<CashEntry> {
  const input = await checkWrite(ctx, actor, () => validateInput(cashCountInput, raw));
  const [accounts, starts] = await accountsAndStarts(ctx);
  startedAccount(accounts, starts, input.accountId, 'accountId');
  const expected = await readAccountBalance(ctx, input.accountId);
  const difference = input.counted - roundToRupee(expected);
  const row = entryRow(ctx, actor, ctx.clock.now(), {
    accountId: input.accountId,
    type: 'count',
    amount: difference,
    counted: input.counted,
    note: input.note,
  });
  await runPlan(ctx.driver, [
    queryStep(ctx.db.insert(cashEntries).values(row)),
    auditStep(ctx, {
      userId: actor.id,
      action: 'cash.counted',
      entity: 'cash_entries',
      entityId: row.id,
      details: { accountId: input.accountId, counted: input.counted, expected, difference },
    }),
  ]);
  return row;
}
