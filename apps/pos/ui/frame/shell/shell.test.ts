import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import { clientErrorText, reportClientError } from './client_error';
import { cloudLinked, navLabelKey, NAV_ITEMS, shiftsInUse, TOUR_STEPS, visibleNavItems } from './nav';
import {
  PALETTE_SETTINGS_PAGES,
  paletteActions,
  paletteSettingsPages,
  PaletteSearch,
  planPaletteSearch,
  scorePaletteItem,
  type PaletteResults,
} from './palette';
import { validateSearchQ } from './routes';
import { shortcutFor } from './shortcuts';
import { deferred } from '../../test_support/deferred';

const owner = { role: 'owner', canTransfers: false };
const cashier = { role: 'cashier', canTransfers: false };
const transferCashier = { role: 'cashier', canTransfers: true };

describe('visibleNavItems', () => {
  it.each([
    ['owner, shifts on, no cloud', owner, { cloud: false, shifts: true }, 'sell inventory purchases expenses expiry customers reports settings'],
    ['owner, shifts off', owner, { cloud: false, shifts: false }, 'sell inventory purchases expenses cashBook expiry customers reports settings'],
    ['owner, cloud linked', owner, { cloud: true, shifts: true }, 'sell inventory purchases expenses transfers expiry customers reports settings'],
    ['cashier, everything on', cashier, { cloud: true, shifts: false }, 'sell inventory'],
    ['cashier allowed transfers, cloud linked', transferCashier, { cloud: true, shifts: true }, 'sell inventory transfers'],
    ['cashier allowed transfers, no cloud', transferCashier, { cloud: false, shifts: true }, 'sell inventory'],
  ])('%s', (_name, user, flags, keys) => {
    expect(visibleNavItems(user, flags).map((item) => item.key).join(' ')).toBe(keys);
  });

  it('a counter never counts as cloud-linked, and shifts are on while unset', () => {
    expect(cloudLinked('counter', { linked: true })).toBe(false);
    expect(cloudLinked('main', { linked: true })).toBe(true);
    expect(cloudLinked('single', null)).toBe(false);
    const onCounter = { cloud: cloudLinked('counter', { linked: true }), shifts: shiftsInUse(null) };
    expect(visibleNavItems(owner, onCounter).map((item) => item.key)).not.toContain('transfers');
    expect(shiftsInUse({ useShifts: false })).toBe(false);
  });

  it('labels nav entries, tour steps and settings pages with catalogue texts', () => {
    const keys = [
      ...NAV_ITEMS.map((item) => navLabelKey(item.key)),
      ...TOUR_STEPS.map((step) => `tour.steps.${step}.title`),
      ...paletteSettingsPages(owner, 'main').map((entry) => entry.labelKey),
      'palette.lock',
      'shell.signOut',
    ];
    for (const key of keys) expect(translate(key), key).not.toBe(key);
  });
});

describe('palette settings pages', () => {
  it.each([
    ['main PC', owner, 'main', [...PALETTE_SETTINGS_PAGES]],
    ['stand-alone PC', owner, 'single', PALETTE_SETTINGS_PAGES.filter((p) => p !== 'counters')],
    ['counter', owner, 'counter', PALETTE_SETTINGS_PAGES.filter((p) => p !== 'counters')],
    ['cashier on the main PC', cashier, 'main', []],
  ] as const)('%s', (_name, user, lanMode, pages) => {
    expect(paletteSettingsPages(user, lanMode).map((entry) => entry.page)).toEqual(pages);
  });

  it('never offers tax, and labels payment accounts with the payments key', () => {
    expect(PALETTE_SETTINGS_PAGES).not.toContain('tax');
    const payments = paletteSettingsPages(owner, 'main').find((entry) => entry.page === 'payment-accounts');
    expect(payments).toEqual({ page: 'payment-accounts', path: '/app/settings/payment-accounts', labelKey: 'settings.nav.payments' });
  });
});

describe('palette rules', () => {
  it.each([
    ['invoice INV-1', 'zzz', 1],
    ['product 42', 'zzz', 1],
    ['customer 7', 'zzz', 1],
    ['Go to Inventory', '  INVEN ', 0.5],
    ['Go to Inventory', 'reports', 0],
    ['products page', 'zzz', 0],
  ])('scorePaletteItem(%j, %j) = %s', (value, search, score) => {
    expect(scorePaletteItem(value, search)).toBe(score);
  });

  it.each([
    ['a', owner, null],
    [' a  ', owner, null],
    ['12', owner, { text: '12', products: true, customers: true, invoice: '12' }],
    ['  inv-12 ', owner, { text: 'inv-12', products: true, customers: true, invoice: 'INV-12' }],
    ['panadol', cashier, { text: 'panadol', products: true, customers: false, invoice: null }],
    ['12', { role: 'cashier', canTransfers: true }, { text: '12', products: true, customers: false, invoice: '12' }],
  ])('planPaletteSearch(%j)', (query, user, plan) => {
    expect(planPaletteSearch(query, user)).toEqual(plan);
  });

  it('offers "Back up now" only with backup_restore', () => {
    expect(paletteActions(owner)).toEqual(['backup', 'lock', 'signOut']);
    expect(paletteActions(cashier)).toEqual(['lock', 'signOut']);
  });
});

type Results = PaletteResults<string, string, string>;


describe('palette search', () => {
  it('hands on only the newest query, even when an older answer arrives last', async () => {
    const pending = new Map<string, ReturnType<typeof deferred<string[]>>>();
    const seen: Results[] = [];
    const search = new PaletteSearch<string, string, string>(
      {
        searchSellable: (text) => {
          const d = deferred<string[]>();
          pending.set(text, d);
          return d.promise;
        },
      },
      (results) => seen.push(results),
    );
    const older = search.search('pana', owner);
    const newer = search.search('panadol', owner);
    pending.get('panadol')!.resolve(['Panadol 500 mg']);
    await newer;
    pending.get('pana')!.resolve(['Panaflex']);
    await older;
    expect(seen).toEqual([{ products: ['Panadol 500 mg'], customers: [], invoice: null }]);
  });

  it('keeps the previous results of a failed search and asks only what the user may see', async () => {
    let failCustomers = false;
    const asked: string[] = [];
    const seen: Results[] = [];
    const search = new PaletteSearch<string, string, string>(
      {
        searchSellable: async (text, limit) => (asked.push(`products ${text} ${limit}`), [`p:${text}`]),
        listCustomers: async (text, limit) => {
          asked.push(`customers ${text} ${limit}`);
          if (failCustomers) throw new Error('db down');
          return [`c:${text}`];
        },
        findSaleByInvoice: async (invoice) => (asked.push(`invoice ${invoice}`), `sale:${invoice}`),
      },
      (results) => seen.push(results),
    );
    await search.search('ab', owner);
    failCustomers = true;
    await search.search('ab1', owner);
    await search.search('ab1', cashier);
    await search.search('a', owner);
    expect(asked).toEqual([
      'products ab 6',
      'customers ab 5',
      'products ab1 6',
      'customers ab1 5',
      'invoice AB1',
      'products ab1 6',
      'invoice AB1',
    ]);
    expect(seen).toEqual([
      { products: ['p:ab'], customers: ['c:ab'], invoice: null },
      { products: ['p:ab1'], customers: ['c:ab'], invoice: 'sale:AB1' },
      { products: ['p:ab1'], customers: [], invoice: 'sale:AB1' },
      { products: [], customers: [], invoice: null },
    ]);
  });

  it('drops an answer still running when a short query or a reset follows', async () => {
    const d = deferred<string[]>();
    const seen: Results[] = [];
    const search = new PaletteSearch<string, string, string>({ searchSellable: () => d.promise }, (r) => seen.push(r));
    const running = search.search('panadol', owner);
    search.reset();
    d.resolve(['late']);
    await running;
    expect(seen).toEqual([]);
  });
});

describe('keyboard shortcuts', () => {
  const press = (key: string, mod: 'ctrl' | 'meta' | null = null) => ({ key, ctrlKey: mod === 'ctrl', metaKey: mod === 'meta' });
  const sell = { kind: 'navigate', to: '/app/sell' };
  const purchases = { kind: 'navigate', to: '/app/purchases' };
  const palette = { kind: 'togglePalette' };
  it.each([
    ['F1', press('F1'), '/app/inventory', false, cashier, sell],
    ['F3 for an owner', press('F3'), '/app/sell', false, owner, purchases],
    ['F3 for a cashier', press('F3'), '/app/sell', false, cashier, null],
    ['F1 in a dialog', press('F1'), '/app/sell', true, owner, null],
    ['F3 in a dialog', press('F3'), '/app/sell', true, owner, null],
    ['F1 on live sales', press('F1'), '/app/live', false, owner, null],
    ['Ctrl+K', press('k', 'ctrl'), '/app/sell', false, cashier, palette],
    ['Cmd+K in a dialog', press('k', 'meta'), '/app/reports', true, owner, palette],
    ['Ctrl+Shift+K', press('K', 'ctrl'), '/app/sell', false, owner, palette],
    ['Ctrl+K on live sales', press('k', 'ctrl'), '/app/live', false, owner, null],
    ['plain K', press('k'), '/app/sell', false, owner, null],
  ])('%s', (_name, key, pathname, dialogOpen, user, action) => {
    expect(shortcutFor(key, { pathname, dialogOpen, user })).toEqual(action);
  });
});

describe('routes and client errors', () => {
  it.each([
    [{ q: 'panadol' }, { q: 'panadol' }],
    [{ q: '' }, {}],
    [{ q: 12 }, {}],
    [{ q: ['a'] }, {}],
    [{}, {}],
  ])('validateSearchQ(%j)', (search, kept) => {
    expect(validateSearchQ(search)).toEqual(kept);
  });

  it('logs errors with name, message and stack, other values as text, and swallows a failed log', async () => {
    const error = new TypeError('x is undefined');
    error.stack = 'TypeError: x is undefined\n    at f (app.js:1:2)';
    expect(clientErrorText('error', error)).toBe('error: TypeError: x is undefined\nTypeError: x is undefined\n    at f (app.js:1:2)');
    expect(clientErrorText('unhandled rejection', 'timeout')).toBe('unhandled rejection: timeout');
    expect(clientErrorText('unhandled rejection', Object.create(null))).toBe('unhandled rejection: [object Object]');

    const logged: string[] = [];
    await reportClientError('unhandled rejection', 42, async (line) => logged.push(line));
    expect(logged).toEqual(['unhandled rejection: 42']);
    await expect(reportClientError('error', error, () => Promise.reject(new Error('closed')))).resolves.toBeUndefined();
  });
});
