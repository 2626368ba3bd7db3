// The units section's words and checks on a product of tablets, strips of 10 and boxes of 100.
import { describe, expect, it } from 'vitest';

import { checkUnitSize, containsText, defaultHolder, unitPreview } from './unit_rules';

const tablet = { id: 't', name: 'tablet', factor: 1, isBase: true };
const strip = { id: 's', name: 'strip', factor: 10, isBase: false };
const box = { id: 'b', name: 'box', factor: 100, isBase: false };
const odd = { id: 'o', name: 'pack', factor: 25, isBase: false };
const units = [tablet, box, strip];

describe('unit rules', () => {
  it.each([
    [tablet, units, '-'],
    [strip, units, '10 tablets'],
    [box, units, '10 strips (100 tablets)'],
    [odd, [tablet, strip, odd], '25 tablets'],
  ])('%o contains', (unit, all, text) => {
    expect(containsText(unit, all)).toBe(text);
  });

  it('counts an edited unit in the largest smaller unit dividing it, else the base', () => {
    expect(defaultHolder(box, units)).toBe(strip);
    expect(defaultHolder(odd, [tablet, strip, odd])).toBe(tablet);
    expect(defaultHolder(strip, units)).toBe(tablet);
  });

  it.each([
    ['3', box, { ok: true, factor: 300 }],
    ['1', strip, { ok: false, problem: 'sameFactor', count: 10, base: 'tablet' }],
    ['1', tablet, { ok: false, problem: 'wholeCount', unit: 'tablet' }],
    ['0', strip, { ok: false, problem: 'wholeCount', unit: 'strip' }],
    ['2.5', strip, { ok: false, problem: 'wholeCount', unit: 'strip' }],
    ['', box, { ok: false, problem: 'wholeCount', unit: 'box' }],
  ])('%s of %o', (count, holder, result) => {
    expect(checkUnitSize(count, holder, units)).toEqual(result);
  });

  it('lets an edited unit keep its own size', () => {
    expect(checkUnitSize('10', strip, units, 'b')).toEqual({ ok: true, factor: 100 });
  });

  it.each([
    ['carton', '5', box, '1 carton = 5 boxes = 500 tablets'],
    ['', '2', tablet, '1 ... = 2 tablets'],
    ['pack', 'x', strip, '1 pack'],
  ])('previews %s of %s', (name, count, holder, text) => {
    expect(unitPreview(name, count, holder, units)).toBe(text);
  });
});
