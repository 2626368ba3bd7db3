// The product service's field rules and the checks across a new product's units, as tables.
import { describe, expect, it } from 'vitest';
import type { ZodType, ZodTypeDef } from 'zod';

import { validateInput } from '../../data';
import { createUnitsProblem, plannedUnits } from './create_checks';
import {
  barcodeLinkInput,
  genericLinkInput,
  productCreateInput,
  productUpdateInput,
  referenceNameInput,
  unitAddInput,
  unitUpdateInput,
} from './product_inputs';

const minimal = { name: 'Panadol', baseUnitName: 'tablet' };

/** The field errors `input` gets, or null when it passes. */
function fieldErrorsOf<T>(schema: ZodType<T, ZodTypeDef, unknown>, input: unknown): Record<string, string[]> | null {
  try {
    validateInput(schema, input);
    return null;
  } catch (error) {
    return (error as { details: { fieldErrors: Record<string, string[]> } }).details.fieldErrors;
  }
}

describe('product fields', () => {
  it.each<[string, Record<string, unknown>, string, string]>([
    ['a one-letter name', { name: ' P ' }, 'name', 'Enter a product name'],
    ['a 121-character name', { name: 'n'.repeat(121) }, 'name', 'Name is too long'],
    ['a 41-character strength', { strength: 's'.repeat(41) }, 'strength', 'Strength is too long'],
    ['a 41-character dosage form', { dosageForm: 'd'.repeat(41) }, 'dosageForm', 'Dosage form is too long'],
    ['a negative tax', { taxBps: -1 }, 'taxBps', 'Tax cannot be negative'],
    ['a tax over 100%', { taxBps: 10_001 }, 'taxBps', 'Tax cannot be more than 100%'],
    ['a tax that is not a number', { taxBps: Number.NaN }, 'taxBps', 'Enter the tax %'],
    ['a tax as text', { taxBps: '17' }, 'taxBps', 'Enter the tax %'],
    ['a fractional reorder level', { reorderLevel: 1.5 }, 'reorderLevel', 'Enter a whole number'],
    ['a negative reorder level', { reorderLevel: -1 }, 'reorderLevel', 'Cannot be negative'],
    ['a reorder level over 10,000,000', { reorderLevel: 10_000_001 }, 'reorderLevel', 'Too large'],
    ['a 41-character rack', { rackLocation: 'r'.repeat(41) }, 'rackLocation', 'Rack location is too long'],
    ['a 9-digit PCT code', { pctCode: '300490991' }, 'pctCode', 'PCT code is too long'],
    ['a PCT code with dots', { pctCode: '3004.90' }, 'pctCode', 'Use up to 8 digits, no dots'],
    ['no base unit', { baseUnitName: '  ' }, 'baseUnitName', 'Enter the smallest unit sold, e.g. tablet'],
    ['a 21-character base unit', { baseUnitName: 't'.repeat(21) }, 'baseUnitName', 'Unit name is too long'],
    ['a base unit "10"', { baseUnitName: '10' }, 'baseUnitName', 'Use a word like strip, box or bottle, not a number'],
    ['a strip "10"', { packUnitName: ' 10 ', packSize: 10 }, 'packUnitName', 'Use a word like strip, box or bottle, not a number'],
    ['a 21-character box', { boxUnitName: 'b'.repeat(21) }, 'boxUnitName', 'Unit name is too long'],
    ['a strip of 1', { packSize: 1 }, 'packSize', 'A strip holds at least 2'],
    ['a strip of 10,001', { packSize: 10_001 }, 'packSize', 'A strip holds at most 10,000'],
    ['a strip of 2.5', { packSize: 2.5 }, 'packSize', 'Enter a whole number'],
    ['a strip size that is not a number', { packSize: Number.NaN }, 'packSize', 'Enter how many are in a strip'],
    ['a box of 0', { boxSize: 0 }, 'boxSize', 'A box holds at least 1'],
    ['a box of 1,001', { boxSize: 1_001 }, 'boxSize', 'Box size must be at most 1,000'],
    ['a box of 1.5', { boxSize: 1.5 }, 'boxSize', 'Enter a whole number'],
    ['a box size that is not a number', { boxSize: 'ten' }, 'boxSize', 'Enter how many strips are in a box'],
    ['11 salts', { salts: Array.from({ length: 11 }, (_, i) => ({ name: `Salt ${i}` })) }, 'salts', 'Up to 10 salts'],
    ['a one-letter salt', { salts: [{ name: ' P ' }] }, 'salts', 'Enter the salt'],
    ['an 81-character salt', { salts: [{ name: 's'.repeat(81) }] }, 'salts', 'Salt name is too long'],
    ['a 41-character salt strength', { salts: [{ name: 'Paracetamol', strength: 's'.repeat(41) }] }, 'salts', 'Strength is too long'],
    ['a 3-character barcode', { barcode: ' 123 ' }, 'barcode', 'Barcode is too short'],
    ['a 41-character barcode', { barcode: '1'.repeat(41) }, 'barcode', 'Barcode is too long'],
  ])('refuses %s', (_name, change, field, message) => {
    expect(fieldErrorsOf(productCreateInput, { ...minimal, ...change })?.[field]).toEqual([message]);
  });

  it('trims before measuring, takes any script as a letter, and fills absent fields with defaults', () => {
    expect(validateInput(productCreateInput, { ...minimal, name: '  Pa  ', baseUnitName: ' گولی ', barcode: ' 1234 ', pctCode: ' 30049099 ' })).toMatchObject({
      name: 'Pa',
      baseUnitName: 'گولی',
      barcode: '1234',
      pctCode: '30049099',
    });
    expect(validateInput(productUpdateInput, { name: 'Panadol', manufacturerId: '', categoryId: ' ' })).toEqual({
      name: 'Panadol',
      strength: '',
      dosageForm: '',
      manufacturerId: null,
      categoryId: null,
      taxBps: 0,
      rxRequired: false,
      controlled: false,
      reorderLevel: 0,
      rackLocation: '',
      pctCode: '',
    });
  });
});

describe('unit, barcode, salt and list inputs', () => {
  it.each<[string, ZodType<unknown, ZodTypeDef, unknown>, Record<string, unknown>, string, string]>([
    ['an empty unit name', unitAddInput, { name: ' ', factor: 1 }, 'name', 'Enter a unit name'],
    ['a unit named "12"', unitAddInput, { name: '12', factor: 1 }, 'name', 'Use a word like strip, box or bottle, not a number'],
    ['a factor of 0', unitAddInput, { name: 'Strip', factor: 0 }, 'factor', 'Factor must be at least 1'],
    ['a factor of 10,001', unitUpdateInput, { name: 'Strip', factor: 10_001 }, 'factor', 'Factor must be at most 10,000'],
    ['a factor of 2.5', unitAddInput, { name: 'Strip', factor: 2.5 }, 'factor', 'Enter a whole number'],
    ['no unit for a barcode', barcodeLinkInput, { unitId: '', code: '12345' }, 'unitId', 'Choose a unit'],
    ['a 3-character code', barcodeLinkInput, { unitId: 'u', code: '123' }, 'code', 'Barcode is too short'],
    ['no generic', genericLinkInput, { genericId: ' ' }, 'genericId', 'Choose a generic'],
    ['a 41-character salt strength', genericLinkInput, { genericId: 'g', strength: 's'.repeat(41) }, 'strength', 'Strength is too long'],
    ['a one-letter list name', referenceNameInput, { name: ' G ' }, 'name', 'Enter a name'],
    ['an 81-character list name', referenceNameInput, { name: 'n'.repeat(81) }, 'name', 'Name is too long'],
  ])('refuses %s', (_name, schema, input, field, message) => {
    expect(fieldErrorsOf(schema, input)?.[field]).toEqual([message]);
  });
});

describe('checks across a new product’s units', () => {
  const units = { baseUnitName: 'tablet', packUnitName: '', packSize: null, boxUnitName: '', boxSize: null, barcode: '' };
  const problem = (change: Partial<typeof units> | Record<string, unknown>) => {
    const found = createUnitsProblem({ ...units, ...change });
    return found === null ? null : { message: found.message, fieldErrors: found.details.fieldErrors };
  };

  it.each<[string, Record<string, unknown>, string, Record<string, string[]>]>([
    ['a strip without its size', { packUnitName: 'strip' }, 'Enter how many pieces are in a strip', { packSize: ['Enter how many are in a strip'] }],
    [
      'a strip named like the base, ignoring case',
      { packUnitName: 'Tablet', packSize: 10 },
      'The strip and the base unit need different names',
      { packUnitName: ['Use a different name, e.g. strip or box'] },
    ],
    ['a box without a strip', { boxUnitName: 'box', boxSize: 20 }, 'A box is counted in strips', { boxSize: ['Enter the strips first; a box is counted in strips'] }],
    [
      'a box without a base',
      { baseUnitName: '', packUnitName: 'strip', packSize: 10, boxUnitName: 'box', boxSize: 20 },
      'A box is counted in strips',
      { boxSize: ['Enter the strips first; a box is counted in strips'] },
    ],
    ['a box without its size', { packUnitName: 'strip', packSize: 10, boxUnitName: 'box' }, 'Enter how many strips are in a box', { boxSize: ['Enter how many strips are in a box'] }],
    [
      'a box named like the strip',
      { packUnitName: 'strip', packSize: 10, boxUnitName: 'STRIP', boxSize: 20 },
      'The box unit must differ from the other units',
      { boxUnitName: ['Use a different name, e.g. box'] },
    ],
    ['a barcode without a base', { baseUnitName: '', barcode: '8961234567890' }, 'A barcode needs a unit to sit on', { barcode: ['Enter the units first'] }],
  ])('refuses %s', (_name, change, message, fieldErrors) => {
    expect(problem(change)).toEqual({ message, fieldErrors });
  });

  it('tells only the first of several problems, in order', () => {
    // A strip without its size and named like the base, and a box without its size: the first is told.
    expect(problem({ packUnitName: 'TABLET', boxUnitName: 'box' })?.message).toBe('Enter how many pieces are in a strip');
    expect(problem({ packUnitName: 'TABLET', packSize: 10, boxUnitName: 'tablet' })?.message).toBe('The strip and the base unit need different names');
    expect(problem({ packUnitName: 'strip', packSize: 10, boxUnitName: 'tablet' })?.message).toBe('Enter how many strips are in a box');
  });

  it('plans base 1, strip and box in base units, naming only the units given', () => {
    expect(problem({ packUnitName: 'strip', packSize: 10, boxUnitName: 'box', boxSize: 20, barcode: '1234' })).toBeNull();
    expect(plannedUnits({ ...units, packUnitName: 'strip', packSize: 10, boxUnitName: 'box', boxSize: 20 })).toEqual([
      { name: 'tablet', factor: 1, isBase: true },
      { name: 'strip', factor: 10, isBase: false },
      { name: 'box', factor: 200, isBase: false },
    ]);
    expect(plannedUnits(units)).toEqual([{ name: 'tablet', factor: 1, isBase: true }]);
  });
});
