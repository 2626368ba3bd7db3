import { DrizzleQueryError } from 'drizzle-orm';
import { describe, expect, it } from 'vitest';
import { z, ZodError } from 'zod';
import {
  applyFieldErrors,
  DomainError,
  errorMessage,
  fieldError,
  GuardFailedError,
  isDomainError,
  isOnlyFieldError,
  isServiceError,
  ServiceCallError,
  toGuardFailedError,
  toServiceError,
  validateInput,
  validationMessage,
  type Translate,
} from './errors';

const HIGHLIGHTED = 'Please correct the highlighted fields';
const GENERIC = 'Something went wrong. Please try again.';
const GUARD = 'The last action could not be completed safely and was not saved. Please try again.';
const OFFLINE = 'You are offline. Check the internet connection and try again.';

// Looks keys up the way the catalogue does: the key path itself, or the default, when missing.
const texts: Record<string, string> = {
  'errors.generic': GENERIC,
  'errors.GUARD_FAILED': GUARD,
  'errors.CLOUD_OFFLINE': OFFLINE,
};
const translate: Translate = (key, options) => texts[key] ?? options?.defaultValue ?? key;

const validation = (fieldErrors: Record<string, string[]>, message = HIGHLIGHTED) =>
  new DomainError('VALIDATION', message, { fieldErrors });

describe('validateInput', () => {
  const schema = z
    .object({ invoicePrefix: z.string().min(2), address: z.object({ city: z.string() }), phone: z.string() })
    .refine((v) => v.phone !== v.invoicePrefix, { message: 'Phone and prefix must differ' });

  it('answers the parsed input', () => {
    expect(validateInput(z.object({ n: z.coerce.number() }), { n: '4', x: 1 })).toEqual({ n: 4 });
  });

  it('gathers issues per top-level field in issue order', () => {
    const error = (() => {
      try {
        validateInput(schema, { invoicePrefix: 5, address: {}, phone: 7 });
      } catch (e) {
        return e;
      }
    })() as DomainError;
    expect(isDomainError(error, 'VALIDATION')).toBe(true);
    expect(error.name).toBe('DomainError');
    expect(error.message).toBe(HIGHLIGHTED);
    expect(error.details).toEqual({
      fieldErrors: {
        invoicePrefix: ['Expected string, received number'],
        address: ['Required'],
        phone: ['Expected string, received number'],
      },
    });
  });

  it('takes the first form error as the message when no field failed', () => {
    expect(() => validateInput(schema, { invoicePrefix: 'AB', address: { city: 'x' }, phone: 'AB' })).toThrow(
      expect.objectContaining({ code: 'VALIDATION', message: 'Phone and prefix must differ', details: { fieldErrors: {} } }),
    );
  });
});

describe('validationMessage', () => {
  it.each([
    ['first field only', validation({ invoicePrefix: ['Required'], phone: ['Too short'] }), 'Check the invoice prefix: required'],
    ['underscores', validation({ default_tax_bps: ['Required'] }), 'Check the default tax bps: required'],
    ['capitals and dots', validation({ cnicID: ['Invalid input'] }), 'Check the cnic id: invalid input'],
    ['dotted field', validation({ 'store.name': ['String must contain at least 1 character(s)'] }), 'Check the store name: string must contain at least 1 character(s)'],
    ['number wording', validation({ paperWidth: ['Number must be greater than 0'] }), 'Check the paper width: number must be greater than 0'],
    ['array wording', validation({ lines: ['Array must contain at least 1 element(s)'] }), 'Check the lines: array must contain at least 1 element(s)'],
    ['expected wording', validation({ qty: ['Expected number, received string'] }), 'Check the qty: expected number, received string'],
    ['own wording unchanged', validation({ invoicePrefix: ['Use 2–6 letters'] }), 'Use 2–6 letters'],
    ['a prefix without its space is not default wording', validation({ name: ['Invalidated by the owner'] }), 'Invalidated by the owner'],
    ['skips a field without messages', validation({ a: [], phone: ['Required'] }), 'Check the phone: required'],
    ['no field message', validation({}), HIGHLIGHTED],
    ['a rule with its own message', validation({ phone: ['Required'] }, 'Phone already in use'), 'Phone already in use'],
    ['another code', new DomainError('FORBIDDEN', HIGHLIGHTED, { fieldErrors: { a: ['Required'] } }), HIGHLIGHTED],
  ])('%s', (_name, error, text) => {
    expect(validationMessage(error)).toBe(text);
  });
});

describe('toGuardFailedError and toServiceError', () => {
  it('turns an exact guard text into GuardFailedError', () => {
    const error = toServiceError({ code: 'GUARD_FAILED', message: 'GUARD_FAILED:2:1:0' });
    expect(error).toBeInstanceOf(GuardFailedError);
    expect(error).toMatchObject({ name: 'GuardFailedError', stepIndex: 2, expected: 1, actual: 0 });
    expect(error.message).toBe('Guard failed at step 2: expected 1 changes, got 0');
  });

  it.each([
    ['two numbers only', 'GUARD_FAILED:2:1'],
    ['trailing text', 'GUARD_FAILED:2:1:0 '],
    ['a sign', 'GUARD_FAILED:2:-1:0'],
  ])('keeps a malformed guard text as a plain error (%s)', (_name, message) => {
    const error = toServiceError({ code: 'GUARD_FAILED', message });
    expect(error).not.toBeInstanceOf(GuardFailedError);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
    expect(errorMessage(error, translate)).toBe(GENERIC);
  });

  it('answers an error itself and wraps anything else', () => {
    const own = new Error('boom');
    expect(toGuardFailedError(own)).toBe(own);
    expect(toGuardFailedError('GUARD_FAILED:0:1:3')).toMatchObject({ stepIndex: 0, expected: 1, actual: 3 });
    expect(toServiceError(own)).toBe(own);
    const service = new ServiceCallError('DB_ERROR', 'x');
    expect(toServiceError(service)).toBe(service);
    const fromText = toServiceError('Command nope not found');
    expect(fromText.constructor).toBe(Error);
    expect(fromText.message).toBe('Command nope not found');
  });

  it('turns any other command failure into ServiceCallError with its code and message', () => {
    const error = toServiceError({ code: 'CLOUD_OFFLINE', message: 'native words' });
    expect(error).toBeInstanceOf(ServiceCallError);
    expect(error).toMatchObject({ name: 'ServiceCallError', code: 'CLOUD_OFFLINE', message: 'native words' });
  });

  it('recognises a command failure by its two members', () => {
    expect([{ code: 'X', message: 'y' }, null, 'X', { code: 'X' }, { message: 'y' }].map(isServiceError)).toEqual([
      true,
      false,
      false,
      false,
      false,
    ]);
  });
});

describe('errorMessage', () => {
  const schemaFailure = (() => {
    try {
      z.object({ n: z.number({ required_error: 'Enter a number' }) }).parse({});
    } catch (e) {
      return e;
    }
  })();

  it.each([
    ['a domain error', validation({ invoicePrefix: ['Required'] }), 'Check the invoice prefix: required'],
    ['a schema failure', schemaFailure, 'Enter a number'],
    ['a schema failure without issues', new ZodError([]), GENERIC],
    ['a guard failure', new GuardFailedError(1, 1, 0), GUARD],
    ['a service error with a catalogue text', new ServiceCallError('CLOUD_OFFLINE', 'curl said no'), OFFLINE],
    ['a service error without one', new ServiceCallError('DB_ERROR', 'database error: CHECK failed'), GENERIC],
    ['a bare command error', { code: 'CLOUD_OFFLINE', message: 'curl said no' }, OFFLINE],
    ['a bare command error without a text', { code: 'NOPE', message: 'secret words' }, GENERIC],
    ['a failed read of the query builder', new DrizzleQueryError('select 1', [], new ServiceCallError('CLOUD_OFFLINE', 'x')), OFFLINE],
    ['a failed read of the query builder without a cause', new DrizzleQueryError('select 1', []), GENERIC],
    ['a plain error', new Error('boom'), GENERIC],
    ['a text', 'boom', GENERIC],
    ['nothing', undefined, GENERIC],
  ])('%s', (_name, error, text) => {
    expect(errorMessage(error, translate)).toBe(text);
  });
});

describe('form helpers', () => {
  const error = validation({ name: ['Enter a name', 'Too long'], phone: [], city: ['Required'] });

  it('puts the first message of each field on the form', () => {
    const set: [string, { message: string }][] = [];
    expect(applyFieldErrors(error, (f, e) => set.push([f, e]))).toBe(true);
    expect(set).toEqual([
      ['name', { message: 'Enter a name' }],
      ['city', { message: 'Required' }],
    ]);
  });

  it.each([
    ['forbidden', new DomainError('FORBIDDEN', 'You do not have permission to do this', { permission: 'sell' })],
    ['no field messages', validation({ phone: [] })],
    ['a service error', new ServiceCallError('DB_ERROR', 'x')],
  ])('sets nothing for %s', (_name, other) => {
    const set: string[] = [];
    expect(applyFieldErrors(other, (f) => set.push(f))).toBe(false);
    expect(set).toEqual([]);
  });

  it('reads one field', () => {
    expect(fieldError(error, 'name')).toBe('Enter a name');
    expect(fieldError(error, 'phone')).toBeUndefined();
    expect(fieldError(new Error('x'), 'name')).toBeUndefined();
    expect(isOnlyFieldError(validation({ pin: ['Wrong'] }), 'pin')).toBe(true);
    expect(isOnlyFieldError(error, 'name')).toBe(false);
    expect(isOnlyFieldError(validation({ pin: ['Wrong'] }), 'name')).toBe(false);
    expect(isOnlyFieldError(new Error('x'), 'pin')).toBe(false);
  });
});
