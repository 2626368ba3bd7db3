// The product form's pure rules: the units a dosage form starts with, and the reorder level typed
// in strips but kept in base units.
import { describe, expect, it } from 'vitest';

import { DOSAGE_FORM_DEFAULTS, dosageFormDefaults } from './dosage_form_defaults';
import { chooseDosageForm, newProductValues, newUnitsProblem, OTHER_FORM, showsStripFields } from './product_form_values';
import { DOSAGE_FORMS, strengthSuggestions, STRENGTHS } from './product_lists';
import { existingReorderUnit, newProductReorderUnit, reorderLevelShown, reorderLevelToBase } from './reorder_level';

describe('dosage form defaults', () => {
  it.each([
    ['Tablet', 'tablet', 'strip', 'box'],
    ['Chewable Tablet', 'tablet', 'strip', 'box'],
    ['Capsule', 'capsule', 'strip', 'box'],
    ['Suppository', 'suppository', 'strip', 'box'],
    ['Patch', 'patch', 'strip', 'box'],
    ['Syrup', 'bottle', null, null],
    ['  eye drops ', 'bottle', null, null],
    ['Granules', 'sachet', null, null],
    ['Nasal Spray', 'spray', null, null],
    ['Inhaler', 'inhaler', null, null],
    ['Paste', 'tube', null, null],
    ['Injection', 'ampoule', null, null],
    ['Vial', 'vial', null, null],
    ['Effervescent', 'tablet', 'strip', 'box'],
    ['', 'tablet', 'strip', 'box'],
    [null, 'tablet', 'strip', 'box'],
    ['constructor', 'tablet', 'strip', 'box'],
  ])('%s → %s / %s / %s', (form, base, strip, box) => {
    expect(dosageFormDefaults(form)).toEqual({ base, strip, box });
  });

  it('covers every listed form, keyed by its lower-cased name', () => {
    expect(DOSAGE_FORMS).toHaveLength(33);
    expect(Object.keys(DOSAGE_FORM_DEFAULTS).sort()).toEqual(DOSAGE_FORMS.map((form) => form.toLowerCase()).sort());
  });

  it('offers the store strengths first and each strength once', () => {
    const offered = strengthSuggestions(['500mg', '7mg']);
    expect(offered.slice(0, 3)).toEqual(['500mg', '7mg', '0.5mg']);
    expect(offered).toHaveLength(STRENGTHS.length + 1);
  });
});

describe('reorder level', () => {
  it.each([
    ['strip of 10, entry 2', 'tablet', 'strip', 10, 2, { name: 'strip', factor: 10 }, 20],
    ['strip of 10, entry 2.55 rounds', 'tablet', 'strip', 10, 2.55, { name: 'strip', factor: 10 }, 26],
    ['strip size still empty', 'tablet', 'strip', null, 3, { name: 'strip', factor: 1 }, 3],
    ['strip of 1 counts in the base', 'tablet', 'strip', 1, 3, { name: 'tablet', factor: 1 }, 3],
    ['strip named like the base', 'tablet', ' Tablet ', 10, 3, { name: 'tablet', factor: 1 }, 3],
    ['no strip', 'bottle', '', null, 4, { name: 'bottle', factor: 1 }, 4],
  ])('new product, %s', (_name, base, strip, size, entry, unit, stored) => {
    const got = newProductReorderUnit(base, strip, size);
    expect(got).toEqual(unit);
    expect(reorderLevelToBase(entry, got)).toBe(stored);
  });

  const tablet = { name: 'tablet', factor: 1, isBase: true };
  it.each([
    ['strip of 10, stored 25', [tablet, { name: 'box', factor: 100, isBase: false }, { name: 'strip', factor: 10, isBase: false }], 25, 'strip', '2.5'],
    ['a third of a strip shows two decimals', [tablet, { name: 'strip', factor: 3, isBase: false }], 1, 'strip', '0.33'],
    ['base only', [tablet], 7, 'tablet', '7'],
    ['a same-size alias is skipped', [tablet, { name: 'piece', factor: 1, isBase: false }], 7, 'tablet', '7'],
  ])('existing product, %s', (_name, units, stored, unitName, shown) => {
    const unit = existingReorderUnit(units);
    expect(unit.name).toBe(unitName);
    expect(reorderLevelShown(stored, unit)).toBe(shown);
    expect(reorderLevelToBase(Number(shown), unit)).toBe(unit.factor === 3 ? 1 : stored);
  });

  it('passes a non-number through, so the form check names it', () => {
    expect(reorderLevelToBase(Number.NaN, { name: 'strip', factor: 10 })).toBeNaN();
  });
});

describe('a new product\'s units', () => {
  const start = { ...newProductValues(0), packSize: '10', boxSize: '20' };

  it('takes the units of a chosen form and drops the sizes of a form without strips', () => {
    const syrup = chooseDosageForm(start, 'Syrup');
    expect([syrup.baseUnitName, syrup.packUnitName, syrup.packSize, syrup.boxUnitName, syrup.boxSize]).toEqual(['bottle', '', '', '', '']);
    expect(showsStripFields(syrup)).toBe(false);
    const capsule = chooseDosageForm(start, 'Capsule');
    expect([capsule.baseUnitName, capsule.packSize, capsule.boxSize]).toEqual(['capsule', '10', '20']);
    // A typed form keeps what the owner set up.
    expect(chooseDosageForm(syrup, OTHER_FORM).baseUnitName).toBe('bottle');
    expect(showsStripFields(chooseDosageForm(syrup, OTHER_FORM))).toBe(true);
  });

  it.each([
    ['a strip size without a strip name', { packUnitName: ' ' }, { packUnitName: 'stripNameMissing' }],
    ['a box size without a strip size', { packSize: '' }, { packSize: 'stripSizeMissing' }],
    ['a box size without a box name', { boxUnitName: '' }, { boxUnitName: 'boxNameMissing' }],
    ['all three named and sized', {}, {}],
    ['no sizes at all', { packSize: '', boxSize: '', packUnitName: '', boxUnitName: '' }, {}],
  ])('%s', (_name, changed, problem) => {
    expect(newUnitsProblem({ ...start, ...changed })).toEqual(problem);
  });
});
