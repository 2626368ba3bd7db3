import { describe, expect, it } from 'vitest';

import { validateInput } from '../data';
import { MAX_LOGO_CHARS, preferencesRules, storeDetailsRules, storeThemeRules } from './settings_rules';
import { SETTINGS_TABS, visibleSettingsTabs } from './settings_tabs';

const owner = { role: 'owner', canTransfers: false };
const cashier = { role: 'cashier', canTransfers: false };
const details = { storeName: 'Shifa Pharmacy', drugLicenseNo: 'DSL-1', address: '12 Mall Road', phone: '0300 1234567' };
const prefs = { expiryAlertDays: 90, defaultTaxBps: 0, invoicePrefix: 'INV', autoLockMinutes: 5 };
const logoOf = (type: string, chars: number) => {
  const head = `data:image/${type};base64,`;
  return head + 'A'.repeat(chars - head.length);
};

function fieldErrorsOf(run: () => unknown): unknown {
  try {
    run();
  } catch (e) {
    return (e as { details: { fieldErrors: unknown } }).details.fieldErrors;
  }
  return undefined;
}

describe('settings rules', () => {
  it.each([
    [{ address: '1 Ro' }, { address: ['Enter the full shop address'] }],
    [{ address: 'x'.repeat(201) }, { address: ['Address is too long'] }],
    [{ phone: '030012' }, { phone: ['Enter a valid phone number'] }],
    [{ phone: '0300-12345a7' }, { phone: ['Enter a valid phone number'] }],
    [{ ntn: 'n'.repeat(21), strn: 's'.repeat(21) }, { ntn: ['NTN is too long'], strn: ['STRN is too long'] }],
    [{ receiptFooter: 'f'.repeat(161) }, { receiptFooter: ['Keep the footer under 160 characters'] }],
    [{ logo: logoOf('gif', 100) }, { logo: ['Logo must be a PNG, JPG or WebP image'] }],
    [{ logo: logoOf('gif', MAX_LOGO_CHARS + 1) }, { logo: ['Logo must be a PNG, JPG or WebP image'] }],
    [{ logo: logoOf('png', MAX_LOGO_CHARS + 1) }, { logo: ['Logo must be smaller than 300 KB'] }],
    [{ brandColor: '#12345' }, { brandColor: ['Pick a colour'] }],
  ])('refuses store details with %o', (bad, fieldErrors) => {
    expect(fieldErrorsOf(() => validateInput(storeDetailsRules, { ...details, ...bad }))).toEqual(fieldErrors);
  });

  it('accepts the edge values and cleans what it keeps', () => {
    expect(
      validateInput(storeDetailsRules, {
        ...details,
        address: ' 1 Rd. ',
        phone: ' 0300 123456 ',
        ntn: 'n'.repeat(20),
        receiptFooter: 'f'.repeat(160),
        logo: logoOf('webp', MAX_LOGO_CHARS),
        brandColor: '#AbCdEf',
      }),
    ).toMatchObject({ address: '1 Rd.', phone: '0300 123456', strn: '', logo: expect.stringMatching(/^data:image\/webp/), brandColor: '#abcdef' });
    expect(validateInput(storeDetailsRules, details)).toMatchObject({ logo: null, ntn: '', receiptFooter: '' });
    expect(validateInput(storeDetailsRules, details)).not.toHaveProperty('brandColor');
  });

  it.each([
    [{ expiryAlertDays: 29 }, { expiryAlertDays: ['At least 30 days'] }],
    [{ expiryAlertDays: 366 }, { expiryAlertDays: ['At most 365 days'] }],
    [{ defaultTaxBps: 10_001 }, { defaultTaxBps: ['Enter a number'] }],
    [{ defaultTaxBps: -1 }, { defaultTaxBps: ['Enter a number'] }],
    [{ invoicePrefix: 'A' }, { invoicePrefix: ['Use 2–6 letters'] }],
    [{ invoicePrefix: 'ABCDEFG' }, { invoicePrefix: ['Use 2–6 letters'] }],
    [{ invoicePrefix: 'IN1' }, { invoicePrefix: ['Use 2–6 letters'] }],
    [{ autoLockMinutes: 0 }, { autoLockMinutes: ['At least 1 minute'] }],
    [{ autoLockMinutes: 61 }, { autoLockMinutes: ['At most 60 minutes'] }],
  ])('refuses preferences with %o', (bad, fieldErrors) => {
    expect(fieldErrorsOf(() => validateInput(preferencesRules, { ...prefs, ...bad }))).toEqual(fieldErrors);
  });

  it('upper-cases a trimmed prefix and takes the range ends', () => {
    expect(
      validateInput(preferencesRules, { expiryAlertDays: 365, defaultTaxBps: 10_000, invoicePrefix: ' shifa ', autoLockMinutes: 60 }),
    ).toEqual({ expiryAlertDays: 365, defaultTaxBps: 10_000, invoicePrefix: 'SHIFA', autoLockMinutes: 60 });
    expect(fieldErrorsOf(() => validateInput(storeThemeRules, { theme: 'pink' }))).toEqual({ theme: ['Choose one of the themes'] });
  });

  it('lists the tabs in order and shows counters only on the main PC, counters and tax only to managers', () => {
    expect(SETTINGS_TABS.map((t) => t.key)).toEqual([
      'store', 'preferences', 'themes', 'users', 'payments', 'printer', 'counters', 'tax', 'backup', 'cloud', 'about',
    ]);
    expect(visibleSettingsTabs(true, owner).map((t) => t.key)).toContain('counters');
    expect(visibleSettingsTabs(false, owner).map((t) => t.key)).not.toContain('counters');
    expect(visibleSettingsTabs(true, cashier).map((t) => t.key)).toEqual(
      SETTINGS_TABS.map((t) => t.key).filter((k) => k !== 'counters' && k !== 'tax'),
    );
  });
});
