// @vitest-environment jsdom
// The tax rule book's background refresh: one run over fake commands, then the shell's hook on
// fake timers, restarting with the user and silent without a tax authority.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type DomainContext, type TaxRulesState } from '../../data';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import { runTaxRuleSync, TAX_RULE_SYNC_MS, TAX_RULES_CHANGED, type TaxRuleCommands } from './tax_rule_sync';
import { useTaxRuleSync, useTaxRules } from './use_tax_rules';

const user = (id: string, role: 'owner' | 'cashier'): SessionUser => ({
  id,
  name: id,
  username: id,
  role,
  maxDiscountBps: 0,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
});
const owner = user('owner-1', 'owner');
const cashier = user('cashier-1', 'cashier');
const state = (version: number, appliedVersion: number): TaxRulesState => ({
  version,
  rules: { version, rules: [{ on: 'default', values: [], rate: 18 }] },
  appliedVersion,
});
function fail(): Promise<never> {
  return Promise.reject({ code: 'CLOUD_OFFLINE', message: 'offline: no route' });
}

function fakeRun(over: Partial<TaxRuleCommands>, who: SessionUser = owner) {
  const calls: string[] = [];
  const log = <T,>(name: string, answer: () => Promise<T>) => async () => {
    calls.push(name);
    return answer();
  };
  const commands: TaxRuleCommands = {
    taxRulesSync: log('sync', over.taxRulesSync ?? (async () => state(2, 2))),
    taxRulesGet: log('get', over.taxRulesGet ?? (async () => state(2, 2))),
    taxRulesMarkApplied: async (version: number) => {
      calls.push(`mark ${version}`);
      return (over.taxRulesMarkApplied ?? (async () => null))(version);
    },
  };
  const apply = vi.fn(async (actor: SessionUser, book: { version: number }) => {
    calls.push(`apply ${actor.id} ${book.version}`);
  });
  const changed = vi.fn(() => calls.push('changed'));
  return { calls, run: { commands, user: who, apply, changed } };
}

describe('runTaxRuleSync', () => {
  const cases: [string, Partial<TaxRuleCommands>, SessionUser, string[]][] = [
    ['a fresh book, nothing pending', {}, owner, ['sync', 'changed']],
    ['sync fails: the stored book', { taxRulesSync: fail }, owner, ['sync', 'get']],
    ['sync fails and no book', { taxRulesSync: fail, taxRulesGet: async () => null }, owner, ['sync', 'get']],
    ['an owner applies a pending book', { taxRulesSync: async () => state(3, 2) }, owner,
      ['sync', 'changed', 'apply owner-1 3', 'mark 3', 'get', 'changed']],
    ['a cashier never applies', { taxRulesSync: async () => state(3, 2) }, cashier, ['sync', 'changed']],
    ['an error ends the run silently', { taxRulesSync: async () => state(3, 2), taxRulesMarkApplied: fail }, owner,
      ['sync', 'changed', 'apply owner-1 3', 'mark 3']],
    ['a failing get ends it too', { taxRulesSync: fail, taxRulesGet: fail }, owner, ['sync', 'get']],
  ];
  it.each(cases)('%s', async (_name, over, who, expected) => {
    const { calls, run } = fakeRun(over, who);
    await expect(runTaxRuleSync(run)).resolves.toBeUndefined();
    expect(calls).toEqual(expected);
  });
});

describe('useTaxRuleSync and useTaxRules', () => {
  let calls: string[];
  const fbr = { fiscalAuthority: 'fbr' } as StoreSettings;

  beforeEach(() => {
    vi.useFakeTimers();
    calls = [];
    vi.spyOn(nativeCommands, 'taxRulesSync').mockImplementation(async () => {
      calls.push('sync');
      return fail();
    });
    vi.spyOn(nativeCommands, 'taxRulesGet').mockImplementation(async () => {
      calls.push('get');
      return state(2, 2);
    });
    vi.spyOn(nativeCommands, 'taxRulesMarkApplied').mockImplementation(async () => {
      calls.push('mark');
      return null;
    });
    appStore.setState({ ctx: {} as DomainContext, store: fbr, session: cashier });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('runs at once and every 360 minutes, and afresh for another user', async () => {
    const { unmount } = renderHook(() => useTaxRuleSync());
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['sync', 'get']);
    await vi.advanceTimersByTimeAsync(TAX_RULE_SYNC_MS - 1);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['sync', 'get', 'sync', 'get']);

    appStore.setState({ session: user('cashier-2', 'cashier') });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(6);
    unmount();
    await vi.advanceTimersByTimeAsync(TAX_RULE_SYNC_MS);
    expect(calls).toHaveLength(6);
  });

  it('calls nothing for a store without a tax authority', async () => {
    appStore.setState({ store: { fiscalAuthority: null } as StoreSettings, session: owner });
    renderHook(() => {
      useTaxRuleSync();
      return useTaxRules();
    });
    await vi.advanceTimersByTimeAsync(TAX_RULE_SYNC_MS);
    window.dispatchEvent(new Event(TAX_RULES_CHANGED));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([]);
  });

  it('useTaxRules reads on mount and on every change, keeping the last value on a failure', async () => {
    const { result } = renderHook(() => useTaxRules());
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual(state(2, 2));
    vi.mocked(nativeCommands.taxRulesGet).mockImplementation(fail);
    act(() => void window.dispatchEvent(new Event(TAX_RULES_CHANGED)));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual(state(2, 2));
    vi.mocked(nativeCommands.taxRulesGet).mockImplementation(async () => state(3, 3));
    act(() => void window.dispatchEvent(new Event(TAX_RULES_CHANGED)));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual(state(3, 3));
  });
});
