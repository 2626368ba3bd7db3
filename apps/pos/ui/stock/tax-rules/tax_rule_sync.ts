// The background refresh of the tax rule book for a store that reports to the tax authority:
// download the newest book (or fall back to the stored one), and when an owner is signed in and
// a newer book waits, apply it to the product list and mark it applied. Every step may fail
// (offline, not linked, a counter, a bad book); a failed run stays silent and the next one,
// 360 minutes later, tries again.
import type { NativeCommands, TaxRulesState } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import type { TaxRuleBook } from './tax_rule_book';

/** Dispatched on window whenever the stored book or its applied version may have changed. */
export const TAX_RULES_CHANGED = 'qiv:tax-rules-changed';
export const TAX_RULE_SYNC_MS = 360 * 60_000;

/** The book inside a stored state, or null when it holds none. */
export function bookOf(state: TaxRulesState | null): TaxRuleBook | null {
  const book = state?.rules as Partial<TaxRuleBook> | null | undefined;
  return book && typeof book === 'object' && Array.isArray(book.rules) ? (book as TaxRuleBook) : null;
}

export type TaxRuleCommands = Pick<NativeCommands, 'taxRulesSync' | 'taxRulesGet' | 'taxRulesMarkApplied'>;

export interface TaxRuleSyncRun {
  commands: TaxRuleCommands;
  user: SessionUser;
  /** Brings the product list in line with the book, as that user. */
  apply: (user: SessionUser, book: TaxRuleBook) => Promise<unknown>;
  /** Tells the page the book changed. */
  changed: () => void;
}

/** One run; never rejects. */
export async function runTaxRuleSync(run: TaxRuleSyncRun): Promise<void> {
  try {
    let state: TaxRulesState | null;
    try {
      state = await run.commands.taxRulesSync();
      run.changed();
    } catch {
      state = await run.commands.taxRulesGet();
    }
    if (state === null || run.user.role !== 'owner' || state.version <= state.appliedVersion) return;
    const book = bookOf(state);
    if (book === null) return;
    await run.apply(run.user, book);
    await run.commands.taxRulesMarkApplied(state.version);
    await run.commands.taxRulesGet();
    run.changed();
  } catch {
    // Nothing to show: the book stays pending and the next run tries again.
  }
}

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const globalTimers: Timers = {
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof globalThis.setInterval>),
};

/** Runs at once and every 360 minutes; answers the stop. */
export function startTaxRuleSync(run: TaxRuleSyncRun, timers: Timers = globalTimers): () => void {
  void runTaxRuleSync(run);
  const handle = timers.setInterval(() => void runTaxRuleSync(run), TAX_RULE_SYNC_MS);
  return () => timers.clearInterval(handle);
}
