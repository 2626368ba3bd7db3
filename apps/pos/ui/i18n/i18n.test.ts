import { describe, expect, it } from 'vitest';

import { AUDIT_ACTIONS } from './audit_actions';
import { en, type CatalogueTree } from './catalogue';
import { firstScreensCatalogue } from './first_screens';
import { createMessages, errorCodeText, messages, translate } from './i18n';

function leafCount(tree: CatalogueTree): number {
  return Object.values(tree).reduce<number>((n, v) => n + (typeof v === 'string' ? 1 : leafCount(v)), 0);
}

function leaves(tree: CatalogueTree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === 'string' ? [[prefix + k, v] as [string, string]] : leaves(v, `${prefix}${k}.`),
  );
}

describe('message catalogue', () => {
  it('has its sections in catalogue order with their sizes', () => {
    const sizes = Object.entries(en).map(([name, tree]) => [name, leafCount(tree)]);
    expect(sizes).toEqual([
      ['common', 17],
      ['errors', 66],
      ['boot', 3],
      ['setup', 85],
      ['paymentAccount', 17],
      ['auth', 78],
      ['cashBook', 103],
      ['shell', 40],
      ['settings', 62],
      ['inventory', 261],
      ['catalog', 8],
      ['purchases', 148],
      ['sell', 183],
      ['shift', 25],
      ['returns', 26],
      ['customers', 57],
      ['live', 22],
      ['expenses', 37],
      ['themes', 15],
      ['printer', 22],
      ['expiry', 33],
      ['reports', 277],
      ['fiscal', 191],
      ['backup', 47],
      ['tour', 11],
      ['cloud', 55],
      ['diagnostics', 7],
      ['updates', 14],
      ['palette', 11],
      ['counters', 130],
      ['transfers', 147],
      ['audit', 226],
      ['firstRun', 6],
    ]);
  });

  it('answers every stored text through the lookup unchanged', () => {
    // Catches texts that the lookup would mangle (escaping, nesting, formats).
    const m = createMessages(en);
    for (const [key, text] of leaves(en)) {
      expect(translate(key, undefined, m), key).toBe(text);
    }
  });

  it("starts the page with the first screens' sections as the catalogue has them, then every text once the rest is loaded", () => {
    for (const [name, section] of Object.entries(firstScreensCatalogue)) expect(section, name).toBe(en[name as keyof typeof en]);
    // The test set-up loads the whole catalogue, as every screen's script does in the page.
    for (const [key, text] of leaves(en)) expect(translate(key, undefined, messages), key).toBe(text);
  });

  it('applies the lookup rules', () => {
    const cases: [string, Parameters<typeof translate>[1], string][] = [
      // A segment that contains dots.
      ['auth.approval.actions.users.reset_password', undefined, "resetting a user's password"],
      ['auth.approval.actions.catalog.product_created', undefined, 'adding a product'],
      ['audit.action.purchasing.purchase_posted', undefined, 'Purchase posted'],
      ['audit.sentence.purchasing.supplier_created', { name: 'Amna', itemName: 'Indus' }, 'Amna added supplier Indus'],
      // Plurals by count.
      ['shell.gap.minutes', { count: 1 }, '1 minute'],
      ['shell.gap.minutes', { count: 2 }, '2 minutes'],
      ['shell.gap.minutes', { count: 0 }, '0 minutes'],
      ['shell.reorderBadge', { count: 1 }, '1 product to reorder (see Reports, Reorder list)'],
      // Values go in as they are: no HTML escaping.
      ['common.fileSaved', { name: '<a&b>/"c"' }, 'Saved <a&b>/"c"'],
      // A value that is not given stays in the text as written.
      ['common.paging.showing', { from: 1, to: 10 }, 'Showing 1 to 10 of {{total}}'],
      ['common.fileSaved', { name: undefined }, 'Saved {{name}}'],
      ['common.fileSaved', undefined, 'Saved {{name}}'],
      // A missing key answers its path, or the default when given.
      ['shell.nav.nowhere', undefined, 'shell.nav.nowhere'],
      ['auth.approval.actions.users.made_up', undefined, 'auth.approval.actions.users.made_up'],
      ['shell.nav.nowhere', { defaultValue: 'Fallback: with colon' }, 'Fallback: with colon'],
      // Typographic characters survive.
      ['boot.migratingHint', undefined, 'This can take a minute after an update. Don’t close the app.'],
      ['settings.preferences.roundTotals', undefined, 'Round bill totals to Rs 10'],
    ];
    for (const [key, args, want] of cases) expect(translate(key, args), `${key} ${JSON.stringify(args)}`).toBe(want);
  });

  it('gives error codes their text and unknown codes the generic sentence', () => {
    expect(errorCodeText('DB_WRONG_KEY')).toBe('The pharmacy data could not be unlocked. Contact Kelvo support.');
    expect(errorCodeText('SOME_NEW_CODE')).toBe('Something went wrong. Please try again.');
    expect(errorCodeText('')).toBe('Something went wrong. Please try again.');
  });

  it('words only listed audit actions, in the list order, and no sentence without its name', () => {
    const { action, sentence } = en.audit as { action: Record<string, string>; sentence: Record<string, string> };
    const listOrder = (keys: string[]) => [...keys].sort((a, b) => AUDIT_ACTIONS.indexOf(a as never) - AUDIT_ACTIONS.indexOf(b as never));
    for (const keys of [Object.keys(action), Object.keys(sentence)]) {
      expect(keys.filter((key) => !(AUDIT_ACTIONS as readonly string[]).includes(key))).toEqual([]);
      expect(keys).toEqual(listOrder(keys));
    }
    expect(Object.keys(sentence).filter((key) => !(key in action))).toEqual([]);
  });

  it('lists the 108 audit action codes once each', () => {
    expect(AUDIT_ACTIONS).toHaveLength(108);
    expect(new Set(AUDIT_ACTIONS).size).toBe(108);
    expect(AUDIT_ACTIONS[0]).toBe('auth.login');
    expect(AUDIT_ACTIONS[107]).toBe('report.exported');
  });
});
