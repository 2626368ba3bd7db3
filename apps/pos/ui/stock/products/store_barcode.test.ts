// The pure pieces of in-store barcodes: the hash, the check digit and the code they make.
import { describe, expect, it } from 'vitest';

import { uuidV7 } from '../../data';
import { ean13CheckDigit, fnv1a64, storeBarcodeOf } from './store_barcode';

/** A full EAN-13 is valid when its 13 digits, weighted 1,3,1,… from the left, sum to a multiple of 10. */
function ean13Valid(code: string): boolean {
  const sum = [...code].reduce((total, digit, i) => total + Number(digit) * (i % 2 === 0 ? 1 : 3), 0);
  return /^\d{13}$/.test(code) && sum % 10 === 0;
}

describe('in-store barcodes', () => {
  it.each([
    ['', 'cbf29ce484222325'],
    ['a', 'af63dc4c8601ec8c'],
    ['foobar', '85944171f73967e8'],
    // One round per UTF-16 code unit, not per byte of UTF-8: a surrogate pair is two rounds.
    ['\u20ac', 'af44214c85cc01cb'],
    ['\u{1f600}', 'e5e45a0a241b88d8'],
  ])('FNV-1a 64 of %j is %s', (text, hex) => {
    expect(fnv1a64(text).toString(16).padStart(16, '0')).toBe(hex);
  });

  it.each([
    ['400638133393', 1],
    ['200000000000', 8],
    ['978030640615', 7],
  ])('the check digit of %s is %i', (digits, check) => {
    expect(ean13CheckDigit(digits)).toBe(check);
  });

  it.each([
    [0n, '2000000000008'],
    [100_000_000_000n + 5n, '2000000000053'],
    [0xffffffffffffffffn, '2737095516151'],
  ])('hash %s makes %s: "2", the hash mod 10^11 as 11 digits, the check digit', (hash, code) => {
    expect(storeBarcodeOf(hash)).toBe(code);
  });

  it('gives valid 13-digit codes starting with 2 for generated ids', () => {
    for (let t = 0; t < 200; t += 1) {
      const code = storeBarcodeOf(fnv1a64(`${uuidV7(Date.UTC(2026, 11, 14) + t)}:${t % 25}`));
      expect(code.startsWith('2'), code).toBe(true);
      expect(ean13Valid(code), code).toBe(true);
    }
  });
});
