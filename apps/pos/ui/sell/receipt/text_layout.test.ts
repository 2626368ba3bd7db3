import { describe, expect, it } from 'vitest';

import { receiptAmount } from './receipt_amount';
import { toReceiptAscii } from './receipt_ascii';
import { padBetween, receiptColumns, wrapWords } from './text_layout';

describe('toReceiptAscii', () => {
  it.each([
    ['Café – ‘Tab’… 2×5', "Cafe - 'Tab'... 25"],
    ['“Quoted” — and −5 · ok', '"Quoted" - and -5 - ok'],
    // Control bytes from user text could start a printer command: all of them go.
    ['a\u001b@b\u001dV\u0000c\td\ne\u007f', 'a@bVcde'],
    ['Ｐａｎａｄｏｌ ﬁ ²', 'Panadol fi 2'],
    ['پیناڈول Panadol 💊', ' Panadol '],
    ['Ångström Œuf ß', 'Angstrom uf '],
  ])('%j → %j', (text, want) => {
    expect(toReceiptAscii(text)).toBe(want);
  });
});

describe('receiptAmount', () => {
  it.each([
    [0, '0'],
    [49, '0'],
    [50, '1'],
    [149, '1'],
    [150, '2'],
    [100_000, '1,000'],
    [99_999_950, '1,000,000'],
    [123_456_789, '1,234,568'],
    [-400, '-4'],
    [-100_000_000, '-1,000,000'],
  ])('%i paisa → %s', (paisa, want) => {
    expect(receiptAmount(paisa)).toBe(want);
  });
});

describe('receipt columns', () => {
  it('fits 32 characters on 58 mm paper and 48 on anything else', () => {
    expect([58, 80, 76].map(receiptColumns)).toEqual([32, 48, 48]);
  });

  it.each<[string, number, string[]]>([
    ['Al Shifa Pharmacy and Medical Store', 16, ['Al Shifa', 'Pharmacy and', 'Medical Store']],
    ['Al Shifa Pharmacy and Medical Store', 24, ['Al Shifa Pharmacy and', 'Medical Store']],
    ['exactly sixteen!', 16, ['exactly sixteen!']],
    ['  spaced \t out\n words  ', 32, ['spaced out words']],
    // A word wider than the column is cut; the last piece stands alone.
    ['Syp. Paracetamolcodeinephosphate 60ml', 8, ['Syp.', 'Paraceta', 'molcodei', 'nephosph', 'ate', '60ml']],
    ['', 8, []],
    ['   ', 8, []],
    ['“é”', 8, ['"e"']],
  ])('wrapWords(%j, %i)', (text, width, want) => {
    expect(wrapWords(text, width)).toEqual(want);
  });

  it.each([
    ['Subtotal', '1,230', 24, 'Subtotal           1,230'],
    ['Sales tax (included)', '12,345', 24, 'Sales tax (includ 12,345'],
    // One space between them always, even when that is the whole gap.
    ['Cash', '12,345', 11, 'Cash 12,345'],
    ['Cash!', '12,345', 11, 'Cash 12,345'],
    // The value is never cut, even when it alone fills the line.
    ['Change', '1,234,567', 8, ' 1,234,567'],
    ['Café', '1–2', 10, 'Cafe   1-2'],
  ])('padBetween(%j, %j, %i)', (left, right, width, want) => {
    expect(padBetween(left, right, width)).toBe(want);
  });
});
