import { describe, expect, it } from 'vitest';

import { DomainError, DomainErrorCode, validateInput, type Translate } from '../../data';
import { preferencesRules } from '../settings_rules';
import { placeFailure } from '../../kit/forms/form_failure';
import { invoiceExample } from './invoice_example';
import { logoFileProblem } from './logo_file';

const t: Translate = (key) => key;

function failureOf(input: Record<string, unknown>): unknown {
  try {
    validateInput(preferencesRules, { expiryAlertDays: 90, defaultTaxBps: 0, invoicePrefix: 'INV', autoLockMinutes: 5, ...input });
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
}

describe('logoFileProblem', () => {
  it.each([
    [{ type: 'image/png', size: 307_200 }, null],
    [{ type: 'image/webp', size: 1 }, null],
    [{ type: 'image/jpeg', size: 307_201 }, 'setup.store.logoTooLarge'],
    // The type is told first, whatever the size.
    [{ type: 'image/gif', size: 10 }, 'setup.store.logoBadType'],
    [{ type: 'image/gif', size: 5_000_000 }, 'setup.store.logoBadType'],
    [{ type: '', size: 10 }, 'setup.store.logoBadType'],
  ])('%o → %s', (file, problem) => {
    expect(logoFileProblem(file)).toBe(problem);
  });
});

describe('preferences form values', () => {
  it.each([
    ['abc', 'ABC-2026-000001'],
    ['  pk ', 'PK-2026-000001'],
    ['', 'INV-2026-000001'],
  ])('prefix %j previews %s', (prefix, example) => {
    expect(invoiceExample(prefix, 2026)).toBe(example);
  });
});

describe('placeFailure', () => {
  const onForm = ['defaultTaxBps', 'invoicePrefix', 'autoLockMinutes'];

  it.each([
    {
      name: 'field messages go on their fields',
      error: failureOf({ invoicePrefix: 'A1', autoLockMinutes: 0 }),
      fieldErrors: { invoicePrefix: 'Use 2–6 letters', autoLockMinutes: 'At least 1 minute' },
      formError: null,
    },
    {
      name: 'the tax message shows under the form',
      error: failureOf({ defaultTaxBps: Number.NaN }),
      fieldErrors: {},
      formError: 'Enter a number',
    },
    {
      name: 'a field the form does not show is not lost',
      error: failureOf({ expiryAlertDays: 10, invoicePrefix: 'TOOLONG' }),
      fieldErrors: { invoicePrefix: 'Use 2–6 letters' },
      formError: 'At least 30 days',
    },
    {
      name: 'a refusal that is not about a field shows its text',
      error: new DomainError(DomainErrorCode.FORBIDDEN, 'You do not have permission to do this'),
      fieldErrors: {},
      formError: 'You do not have permission to do this',
    },
  ])('$name', ({ error, fieldErrors, formError }) => {
    expect(placeFailure(error, onForm, t, ['defaultTaxBps'])).toEqual({ fieldErrors, formError });
  });
});
