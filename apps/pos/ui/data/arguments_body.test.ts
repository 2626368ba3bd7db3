// The body the serve host's channel sends is the text JSON.stringify writes of the arguments,
// for lists of bytes written digit by digit and for everything that must not be, in a Blob
// when it is long.
import { describe, expect, it } from 'vitest';

import { argumentsBody } from './arguments_body';

/** A list of `n` pseudo-random bytes. */
function bytes(n: number): number[] {
  let x = 20261215;
  return Array.from({ length: n }, () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return x >>> 24;
  });
}

const withItem = (list: number[], at: number, item: unknown) => list.map((v, i) => (i === at ? item : v));
const big = bytes(200_000);

describe('argumentsBody', () => {
  it.each<[string, Record<string, unknown>]>([
    ['no arguments', {}],
    ['small values', { fileName: 'Sales "1/2".xlsx', bytes: [80, 75, 3, 4], flag: true, none: null }],
    ['an export of bytes', { fileName: 'Customers.xlsx', bytes: big }],
    ['every byte, both edges', { bytes: [...bytes(4_000), ...Array.from({ length: 256 }, (_, i) => i)] }],
    ['bytes after the list', { printer: 'Front', document: 'Receipt', bytes: bytes(5_000), copies: 2 }],
    ['two lists of bytes', { a: bytes(4_096), b: bytes(4_097) }],
    ['an empty list beside', { bytes: bytes(4_096), empty: [] }],
    ['one byte short of the table', { bytes: bytes(4_095) }],
    ['-0 among the bytes', { bytes: withItem(big, 7, -0) }],
    ['256 among the bytes', { bytes: withItem(big, 100_000, 256) }],
    ['-1 among the bytes', { bytes: withItem(big, 0, -1) }],
    ['a fraction among the bytes', { bytes: withItem(big, 199_999, 1.5) }],
    ['NaN among the bytes', { bytes: withItem(big, 5, Number.NaN) }],
    ['a text among the bytes', { bytes: withItem(big, 5, '7') }],
    ['null among the bytes', { bytes: withItem(big, 5, null) }],
    ['a hole among the bytes', { bytes: withItem(big, 5, undefined) }],
    ['undefined and a function beside the bytes', { gone: undefined, fn: () => 1, bytes: bytes(4_096) }],
    ['keys that need escaping', { 'a"b\\c\n': bytes(4_096), '': 'x' }],
    ['integer-like keys', { b: bytes(4_096), 2: 'two', 1: 'one' }],
    ['a list of lists', { rows: Array.from({ length: 5_000 }, (_, i) => [i % 256]) }],
    ['a date beside the bytes', { at: new Date(Date.UTC(2025, 2, 5)), bytes: bytes(4_096) }],
    ['a long text', { sql: 'x'.repeat(1 << 20) }],
    ['a text one short of a Blob', { sql: 'x'.repeat((1 << 20) - 10) }],
  ])('%s reads as JSON.stringify writes it', async (_case, args) => {
    const body = argumentsBody(args);
    expect(typeof body === 'string' ? body : await body.text()).toBe(JSON.stringify(args));
  });
});
