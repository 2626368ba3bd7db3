import { describe, expect, it } from 'vitest';

import { EscPosBuilder, type EscPosAlign } from './escpos_builder';

const bytesOf = (build: (b: EscPosBuilder) => EscPosBuilder) => Array.from(build(new EscPosBuilder()).toBytes());
const codes = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

describe('EscPosBuilder', () => {
  it.each<[string, (b: EscPosBuilder) => EscPosBuilder, number[]]>([
    ['raw', (b) => b.raw(0, 27, 255), [0, 27, 255]],
    ['text folds user text', (b) => b.text('Ré\u001b@'), codes('Re@')],
    ['line', (b) => b.line('ok'), [...codes('ok'), 10]],
    ['empty line', (b) => b.line(), [10]],
    ['align left', (b) => b.align('left'), [27, 97, 0]],
    ['align center', (b) => b.align('center'), [27, 97, 1]],
    ['align right', (b) => b.align('right'), [27, 97, 2]],
    ['align anything else', (b) => b.align('justify' as EscPosAlign), [27, 97, 2]],
    ['bold on, off', (b) => b.bold(true).bold(false), [27, 69, 1, 27, 69, 0]],
    ['size 1×1', (b) => b.size(1, 1), [29, 33, 0]],
    ['size 2×2', (b) => b.size(2, 2), [29, 33, 17]],
    ['size 1×2', (b) => b.size(1, 2), [29, 33, 1]],
    [
      'CODE128 in set B, its length counting "{B"',
      (b) => b.barcode('INV-2025-000042'),
      [29, 104, 60, 29, 119, 2, 29, 72, 0, 29, 107, 73, 17, 123, 66, ...codes('INV-2025-000042')],
    ],
  ])('%s', (_name, build, want) => {
    expect(bytesOf(build)).toEqual(want);
  });

  it('writes a 384 × 120 image as GS v 0 with its size in bytes and dots, then every data byte', () => {
    const data = new Uint8Array(48 * 120).map((_, i) => i % 251);
    const bytes = bytesOf((b) => b.image({ width: 384, height: 120, data }));
    expect(bytes.slice(0, 8)).toEqual([29, 118, 48, 0, 48, 0, 120, 0]);
    expect(bytes.length).toBe(8 + 5_760);
    expect(bytes.slice(8)).toEqual(Array.from(data));
  });

  it('stores a QR code at level M with the data length + 3 in two bytes, then prints it', () => {
    const qrFunction = (...rest: number[]) => [29, 40, 107, ...rest];
    const settings = (moduleSize: number) => [
      ...qrFunction(4, 0, 49, 65, 50, 0),
      ...qrFunction(3, 0, 49, 67, moduleSize),
      ...qrFunction(3, 0, 49, 69, 49),
    ];
    expect(bytesOf((b) => b.qr('ab'))).toEqual([...settings(2), ...qrFunction(5, 0, 49, 80, 48, 97, 98), ...qrFunction(3, 0, 49, 81, 48)]);
    // 300 characters: 303 = 0x012F, low byte first.
    const long = 'x'.repeat(300);
    expect(bytesOf((b) => b.qr(long, 3))).toEqual([...settings(3), ...qrFunction(0x2f, 1, 49, 80, 48, ...codes(long)), ...qrFunction(3, 0, 49, 81, 48)]);
  });

  it('chains in call order and folds the text it encodes', () => {
    expect(bytesOf((b) => b.bold(true).qr('é').barcode('№1'))).toEqual([
      27, 69, 1,
      29, 40, 107, 4, 0, 49, 65, 50, 0, 29, 40, 107, 3, 0, 49, 67, 2, 29, 40, 107, 3, 0, 49, 69, 49,
      29, 40, 107, 4, 0, 49, 80, 48, 101, 29, 40, 107, 3, 0, 49, 81, 48,
      29, 104, 60, 29, 119, 2, 29, 72, 0, 29, 107, 73, 5, 123, 66, 78, 111, 49,
    ]);
  });
});
