import { describe, expect, it } from 'vitest';

import { incomingPayload, lineSnapshot } from '../../test_support/transfer_payloads';
import { IncomingPayloadSchema, parseIncomingPayload } from './incoming_payload';
import { baseUnitNameOf, nameKey, strengthKey, unitsCompatible } from './name_keys';
import { incompatibleUnitsText } from './receive_checks';
import { anyDraft, initialLineStates, receiveTotals, typeReceivedCount } from './receive_lines_state';
import { convertPackPrice, receiptTotals } from './receive_transfer';
import { quantityAfterSwitch, readReceivedCount, receiveUnitLabel, receiveUnits, startingQuantity } from './receive_units';

const snapshot = lineSnapshot;

describe('name keys and units', () => {
  it('keys names and strengths', () => {
    expect(nameKey('  Panadol \t Extra\n')).toBe('panadol extra');
    expect(strengthKey(' 500 MG ')).toBe('500mg');
    expect(strengthKey('1 g / 5 ml')).toBe('1g/5ml');
  });

  it('finds the base unit name and tells compatible units apart', () => {
    const cases: [string, { name: string; factor: number; isBase: boolean }[], string][] = [
      ['base of factor 1', [{ name: 'Strip', factor: 10, isBase: false }, { name: ' Tablet ', factor: 1, isBase: true }], 'Tablet'],
      ['first of factor 1 without a base flag', [{ name: 'Tab', factor: 1, isBase: false }, { name: 'Cap', factor: 1, isBase: false }], 'Tab'],
      ['a base flag above factor 1 does not count', [{ name: 'Box', factor: 10, isBase: true }], ''],
      ['no units', [], ''],
    ];
    for (const [name, units, want] of cases) expect(baseUnitNameOf(units), name).toBe(want);

    const tablets = [{ name: 'tablet', factor: 1, isBase: true }];
    expect(unitsCompatible(tablets, snapshot().units)).toBe(true);
    expect(unitsCompatible(tablets, [{ name: 'Capsule', factor: 1, isBase: true }])).toBe(false);
    expect(unitsCompatible(tablets, [{ name: 'Box', factor: 10, isBase: true }]), 'a snapshot without a base unit').toBe(false);
    expect(unitsCompatible([{ name: 'Strip', factor: 10, isBase: false }], snapshot().units), 'a product without factor 1').toBe(false);
  });

  it('words the incompatibility as the receipt refuses it', () => {
    expect(incompatibleUnitsText('Amoxil', 'Tablet', ' Amoxil 250 ', 'Capsule')).toBe(
      'Amoxil counts stock in "Tablet", but this transfer counts Amoxil 250 in "Capsule". Choose a medicine counted in "Capsule", or add it as a new product.',
    );
    expect(incompatibleUnitsText('Amoxil', '', 'Amoxil', 'Capsule')).toMatch(/^Amoxil counts stock in no base unit, but/);
  });
});

describe('the quantity fields of a line', () => {
  it('lists the sender units largest first, one per factor, factor 1 under the base name', () => {
    const units = receiveUnits(
      snapshot({ units: [{ name: 'Tablet', factor: 1, isBase: true }, { name: 'Strip', factor: 10, isBase: false }, { name: 'Pack', factor: 100, isBase: false }] }),
      'unit',
    );
    expect(units.map(receiveUnitLabel)).toEqual(['Box (×100)', 'Strip (×10)', 'Tablet']);
    expect(receiveUnits(snapshot({ units: [{ name: 'Box', factor: 20, isBase: false }], packUnit: { name: 'Box', factor: 20 } }), 'unit').map(receiveUnitLabel)).toEqual([
      'Box (×20)',
      'unit',
    ]);
  });

  it('starts in packs when the pack divides the sent quantity, and rewrites on a switch of unit', () => {
    expect(startingQuantity(300, snapshot())).toEqual({ qty: '3', factor: 100 });
    expect(startingQuantity(250, snapshot())).toEqual({ qty: '250', factor: 1 });
    expect(startingQuantity(5, snapshot({ packUnit: { name: 'Tablet', factor: 1 } }))).toEqual({ qty: '5', factor: 1 });
    const cases: [number | null, number, number, string][] = [
      [200, 300, 100, '2'],
      [250, 300, 100, '3'],
      [250, 310, 100, ''],
      [null, 300, 10, '30'],
      [7, 300, 1, '7'],
    ];
    for (const [current, sent, factor, want] of cases) expect(quantityAfterSwitch(current, sent, factor), `${current}/${sent}/${factor}`).toBe(want);
  });

  it('reads one to seven digits only', () => {
    const cases: [string, number | null][] = [['0', 0], ['1234567', 1_234_567], ['12345678', null], ['', null], ['1.5', null], ['-1', null], [' 2', null], ['1e3', null]];
    for (const [text, want] of cases) expect(readReceivedCount(text), text).toBe(want);
  });
});

describe('typing a received count', () => {
  it('keeps the line\'s last count for a text with anything but digits, and takes digits or nothing', () => {
    const payload = incomingPayload([{ qtyBase: 300, unitCostBase: 100 }]);
    const [start] = initialLineStates(payload, [{ kind: 'new-product', lineId: 'l-1', productName: 'Panadol', strength: '500 mg' }]);
    const received = (text: string) => receiveTotals([typeReceivedCount(start, text)]).receivedBase;
    const cases: [string, qtyText: string, draft: string | null, receivedBase: number | null][] = [
      ['-5', '3', '-5', 300],
      ['2.5', '3', '2.5', 300],
      ['5x', '3', '5x', 300],
      [' 2', '3', ' 2', 300],
      ['2', '2', null, 200],
      ['0', '0', null, 0],
      ['', '', null, null],
    ];
    for (const [text, qtyText, draft, want] of cases) {
      const typed = typeReceivedCount(start, text);
      expect([typed.qtyText, typed.draft, received(text), anyDraft([start, typed])], text).toEqual([qtyText, draft, want, draft !== null]);
    }
    // Digits typed after a refused text end the draft.
    expect(typeReceivedCount(typeReceivedCount(start, '-5'), '1')).toMatchObject({ qtyText: '1', draft: null });
  });
});

describe('the payload and the totals', () => {
  const payload = (over: Record<string, unknown> = {}, line: Record<string, unknown> = {}) => ({
    id: 't-1',
    transferNo: 'TRF-2026-000001',
    fromStoreId: 's-a',
    fromStoreName: 'Gulberg',
    toStoreId: 's-b',
    sentAt: 1,
    totalCost: 100,
    lines: [{ id: 'l-1', qtyBase: 10, unitCostBase: 100_000, snapshot: snapshot(), ...line }],
    ...over,
  });

  it('drops unknown keys and refuses what does not fit with the first message', () => {
    const ok = IncomingPayloadSchema.parse(payload());
    expect('toStoreId' in ok).toBe(false);
    const refused: [string, unknown, string][] = [
      ['no lines', payload({ lines: [] }), 'Array must contain at least 1 element(s)'],
      ['a unit of factor 0', payload({}, { snapshot: snapshot({ units: [{ name: 'Tablet', factor: 0, isBase: true }] }) }), 'Number must be greater than 0'],
      ['a cost beyond 2^53', payload({}, { unitCostBase: 2 ** 60 }), 'Number must be less than or equal to 9007199254740991'],
      ['a fraction', payload({}, { qtyBase: 1.5 }), 'Expected integer, received float'],
      ['over a million', payload({}, { qtyBase: 1_000_001 }), 'Number must be less than or equal to 1000000'],
    ];
    for (const [name, answer, message] of refused) expect(parseIncomingPayload(answer), name).toEqual({ ok: false, message });
  });

  it('sums per-line cost values and refuses totals the page cannot hold', () => {
    expect(
      receiptTotals([
        { qtyBase: 3, unitCostBase: 5_000, received: 1 },
        { qtyBase: 10, unitCostBase: 20_000, received: 10 },
      ]),
    ).toEqual({ totalCostReceived: 1 + 20, totalCostLost: 2 - 1 });
    expect(() => receiptTotals([{ qtyBase: 1_000_000, unitCostBase: Number.MAX_SAFE_INTEGER, received: 0 }])).toThrow(
      'The amounts in this transfer are too large to book',
    );
    expect(convertPackPrice(25_000, 10, 20)).toBe(50_000);
    expect(convertPackPrice(25_001, 20, 10)).toBe(12_501);
  });
});
