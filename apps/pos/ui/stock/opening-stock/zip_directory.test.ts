// The zip directory as declared, read from archives built byte by byte: true sizes, ZIP64
// sizes, and the broken or shifted directories that must read as no directory at all.
import { describe, expect, it } from 'vitest';

import { zipBytes, type ZipPart } from '../../test_support/zip_bytes';
import { readZipDirectory } from './zip_directory';

const PARTS: ZipPart[] = [
  { name: 'a.txt', data: 'hello' },
  { name: 'xl/worksheets/sheet1.xml', data: 'x'.repeat(1000), deflate: true },
];

/** The archive with the bytes at `at` (counted from the end when negative) overwritten. */
function patched(bytes: Uint8Array, at: number, ...values: number[]): Uint8Array {
  const copy = bytes.slice();
  copy.set(values, at < 0 ? copy.byteLength + at : at);
  return copy;
}

const GIB = 1024 ** 3;

describe('readZipDirectory', () => {
  it('reads each entry as declared, past a comment that holds an end-record signature', () => {
    const bytes = zipBytes(PARTS, { comment: 'made by hand PK\x01\x02' });
    const entries = readZipDirectory(bytes);
    expect(entries).toMatchObject([
      { method: 0, compressedSize: 5, uncompressedSize: 5, localHeaderOffset: 0 },
      { method: 8, uncompressedSize: 1000, localHeaderOffset: 40 },
    ]);
    expect(entries?.[1].compressedSize).toBeLessThan(100);
  });

  it('takes sizes beyond 32 bits from the ZIP64 records', () => {
    const entries = readZipDirectory(zipBytes([PARTS[0], { ...PARTS[1], zip64: true, declaredSize: 5 * GIB }], { zip64End: true }));
    expect(entries).toMatchObject([{ uncompressedSize: 5 }, { method: 8, uncompressedSize: 5 * GIB, localHeaderOffset: 40 }]);
  });

  const plain = zipBytes(PARTS);
  const wide = zipBytes(PARTS, { zip64End: true });
  const END = -22;
  it.each<[string, Uint8Array]>([
    ['no bytes', new Uint8Array()],
    ['bytes that are no zip', Uint8Array.from({ length: 4096 }, (_, i) => (i * 7919 + 13) % 251)],
    ['text', new TextEncoder().encode('Product,Batch\nPanadol,B1\n')],
    ['an archive cut in half', plain.subarray(0, plain.byteLength >> 1)],
    ['an archive missing its last byte', plain.subarray(0, plain.byteLength - 1)],
    ['a size of 0xFFFFFFFF without its ZIP64 value', zipBytes([{ ...PARTS[1], declaredSize: 0xffffffff }])],
    ['bytes put before the archive, which shift every offset', new Uint8Array([...new Uint8Array(7), ...plain])],
    ['an end record that counts more entries than there are', patched(plain, END + 8, 3, 0, 3, 0)],
    ['an archive split over disks', patched(plain, END + 4, 1)],
    ['a directory size that is not the directory', patched(plain, END + 12, 1)],
    ['a ZIP64 locator that points elsewhere', patched(wide, END - 20 + 8, 1)],
    ['ZIP64 markers without a ZIP64 locator', patched(plain, END + 16, 0xff, 0xff, 0xff, 0xff)],
  ])('reads no directory from %s', (_case, bytes) => {
    expect(readZipDirectory(bytes)).toBeNull();
  });
});
