// The wizard's pure decisions: where its frame sends a user, reading back the recovery code,
// and the preferences form's own checks.
import { describe, expect, it } from 'vitest';

import type { SessionUser } from '../../kit/store/session_user';
import { initialPreferences, invoiceExample, percentToBps, readPreferencesForm } from './preferences_form';
import { checkCodeEnding, codeGroups } from './recovery_confirm';
import { redirectBeforeRead, redirectForPosition, stepOfSlug } from './setup_guard';

const user = (role: 'owner' | 'cashier'): SessionUser => ({
  id: role,
  name: role,
  username: role,
  role,
  maxDiscountBps: 0,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
});
const owner = user('owner');
const cashier = user('cashier');

describe('the wizard frame', () => {
  it('takes the step from the path, the owner step when none matches', () => {
    expect([stepOfSlug('opening-stock'), stepOfSlug('opening_stock'), stepOfSlug(undefined), stepOfSlug('nope')]).toEqual([
      'opening_stock',
      'owner',
      'owner',
      'owner',
    ]);
  });

  it.each([
    ['no context', 'owner', false, null, '/'],
    ['nobody signed in past the first step', 'recovery', true, null, '/'],
    ['the first step without a session', 'owner', true, null, null],
    ['a signed-in later step', 'store', true, owner, null],
  ] as const)('before reading the stored step: %s', (_case, current, hasContext, session, expected) => {
    expect(redirectBeforeRead(current, hasContext, session)).toBe(expected);
  });

  it.each([
    ['a finished store', 'owner', 'done', null, '/'],
    ['a finished store, signed in', 'cloud', 'done', owner, '/'],
    ['the owner step while there is no owner', 'owner', 'owner', null, null],
    ['the owner step once an owner exists, nobody signed in', 'owner', 'recovery', null, '/'],
    ['the owner step once an owner exists, the owner signed in', 'owner', 'printer', owner, '/setup/printer'],
    ['a cashier past the owner step', 'recovery', 'recovery', cashier, '/'],
    ['skipping ahead', 'cloud', 'printer', owner, '/setup/printer'],
    ['the stored step itself', 'printer', 'printer', owner, null],
    ['going back', 'store', 'printer', owner, null],
    ['a position outside the list counts as the last step', 'cloud', 'bogus', owner, null],
  ] as const)('with the stored position: %s', (_case, current, position, session, expected) => {
    expect(redirectForPosition(current, position as never, session)).toBe(expected);
  });
});

describe('reading back the recovery code', () => {
  const code = 'ABCD-EFGH-JKLM-NPQR-STUV-WX2Z';

  it('shows one group per box', () => {
    expect(codeGroups(code)).toEqual(['ABCD', 'EFGH', 'JKLM', 'NPQR', 'STUV', 'WX2Z']);
  });

  it.each([
    ['the last group in lower case', 'wx2z', 'match'],
    ['padded with a blank', ' WX2Z', 'match'],
    ['four that differ', 'WX2Y', 'mismatch'],
    ['a dash in place of a character', 'X-2Z', 'mismatch'],
    ['three characters', 'X2Z', 'incomplete'],
  ] as const)('%s', (_case, typed, expected) => {
    expect(checkCodeEnding(code, typed)).toBe(expected);
  });
});

describe('the preferences form', () => {
  it('starts from the store, with the defaults where it has none', () => {
    expect(initialPreferences({ expiryAlertDays: 120, defaultTaxBps: 1750, invoicePrefix: 'QV', autoLockMinutes: 10 })).toEqual({
      expiryAlertDays: '120',
      defaultTaxPercent: '17.5',
      invoicePrefix: 'QV',
      autoLockMinutes: '10',
    });
    expect(initialPreferences(null)).toEqual({ expiryAlertDays: '90', defaultTaxPercent: '0', invoicePrefix: 'INV', autoLockMinutes: '5' });
  });

  it.each([
    [17.5, 1750],
    [12.345, 1235],
    [1.005, 101],
    [0.004, 0],
    [100, 10_000],
  ])('%s %% is %s bps, halves rounded up', (percent, bps) => {
    expect(percentToBps(percent)).toBe(bps);
  });

  it.each([
    ['a word for the days', { expiryAlertDays: 'ninety' }, { expiryAlertDays: ['Enter a number'] }],
    ['part days', { expiryAlertDays: '90.5' }, { expiryAlertDays: ['Enter a whole number'] }],
    ['a tax above 100', { defaultTaxPercent: '100.5' }, { defaultTaxPercent: ['Enter a number'] }],
    ['a negative tax', { defaultTaxPercent: '-1' }, { defaultTaxPercent: ['Enter a number'] }],
    ['empty minutes', { autoLockMinutes: ' ' }, { autoLockMinutes: ['Enter a number'] }],
    ['part minutes', { autoLockMinutes: '2.5' }, { autoLockMinutes: ['Enter whole minutes'] }],
  ])('refuses %s on its field', (_case, change, fieldErrors) => {
    const values = { ...initialPreferences(null), ...change };
    expect(readPreferencesForm(values)).toEqual({ ok: false, fieldErrors });
  });

  it('leaves the store rules to the save: days under 30 and a bad prefix pass the form', () => {
    expect(readPreferencesForm({ expiryAlertDays: '10', defaultTaxPercent: '12.25', invoicePrefix: ' x1 ', autoLockMinutes: '5' })).toEqual({
      ok: true,
      value: { expiryAlertDays: 10, defaultTaxBps: 1225, invoicePrefix: ' x1 ', autoLockMinutes: 5 },
    });
  });

  it('shows the invoice number with the typed prefix, INV when empty', () => {
    expect([invoiceExample(' qv ', 2026), invoiceExample('  ', 2026)]).toEqual(['QV-2026-000001', 'INV-2026-000001']);
  });
});
