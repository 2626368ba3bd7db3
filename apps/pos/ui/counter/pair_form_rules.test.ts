// The pairing form's input rules, one table: each row a set of typed values and the catalogue
// key each input then shows (nothing when it passes).
import { describe, expect, it } from 'vitest';

import { MAIN_ADDRESS_PATTERN } from './main_address';
import { checkPairForm, type PairFormValues } from './pair_form_rules';

const good: PairFormValues = { address: '192.168.1.10', code: '123456', deviceName: 'Counter 2' };
const ADDRESS = 'counters.pair.addressInvalid';
const CODE = 'counters.pair.codeInvalid';
const NAME = 'counters.pair.nameInvalid';

describe('pairing form rules', () => {
  it.each<[string, Partial<PairFormValues>, Partial<Record<keyof PairFormValues, string>>]>([
    ['an IPv4 address with a port', { address: '192.168.1.10:48620' }, {}],
    ['a host name', { address: 'main-pc.local' }, {}],
    ['an IPv6 address in brackets', { address: '[fe80::1]:5000' }, { address: ADDRESS }],
    ['a scheme', { address: 'https://192.168.1.10' }, { address: ADDRESS }],
    ['a space inside', { address: 'a b' }, { address: ADDRESS }],
    ['a leading hyphen', { address: '-main' }, { address: ADDRESS }],
    ['a six-digit port', { address: '192.168.1.10:486201' }, { address: ADDRESS }],
    ['no address', { address: '   ' }, { address: ADDRESS }],
    ['five digits', { code: '12345' }, { code: CODE }],
    ['a space inside the code', { code: '12 3456' }, { code: CODE }],
    ['the code as the main PC shows it', { code: '226 503' }, {}],
    ['the code with a dash in the middle', { code: '226-503' }, {}],
    ['two spaces in the middle', { code: '226  503' }, { code: CODE }],
    ['a space and a dash', { code: '226 -503' }, { code: CODE }],
    ['a space after the fourth digit', { code: '2265 03' }, { code: CODE }],
    ['the shown form with a seventh digit', { code: '226 5031' }, { code: CODE }],
    ['letters', { code: 'abcdef' }, { code: CODE }],
    ['seven digits', { code: '1234567' }, { code: CODE }],
    ['a one-letter name', { deviceName: 'A' }, { deviceName: NAME }],
    ['a name of spaces around one letter', { deviceName: '  A  ' }, { deviceName: NAME }],
    ['a 41-letter name', { deviceName: 'x'.repeat(41) }, { deviceName: NAME }],
    ['a 40-letter name', { deviceName: 'x'.repeat(40) }, {}],
    ['all three wrong', { address: 'a/b', code: '', deviceName: '' }, { address: ADDRESS, code: CODE, deviceName: NAME }],
  ])('%s', (_case, change, keys) => {
    const result = checkPairForm({ ...good, ...change });
    expect(result.ok ? {} : result.fieldKeys).toEqual(keys);
  });

  it('checks and answers the trimmed values, the code as its six digits', () => {
    const result = checkPairForm({ address: ' 192.168.1.10:48620 ', code: ' 123456 ', deviceName: ' Front desk ' });
    expect(result).toEqual({ ok: true, values: { address: '192.168.1.10:48620', code: '123456', deviceName: 'Front desk' } });
    expect(checkPairForm({ ...good, code: ' 226 503 ' })).toMatchObject({ ok: true, values: { code: '226503' } });
    expect(checkPairForm({ ...good, code: '226-503' })).toMatchObject({ ok: true, values: { code: '226503' } });
  });

  it('keeps the address pattern to one host, a colon and at most five port digits', () => {
    expect(MAIN_ADDRESS_PATTERN.test(`a${'b'.repeat(252)}`)).toBe(true);
    expect(MAIN_ADDRESS_PATTERN.test(`a${'b'.repeat(253)}`)).toBe(false);
    expect(MAIN_ADDRESS_PATTERN.test('host:')).toBe(false);
  });
});
