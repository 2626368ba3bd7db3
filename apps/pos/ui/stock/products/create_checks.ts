// The checks across the units of a new product, after its fields passed their own rules. Only
// the first failing one is told, with its text on the field the owner has to fix. Pure.
import { DomainError, DomainErrorCode } from '../../data';
import type { ProductCreateFields } from './product_inputs';

type UnitFields = Pick<ProductCreateFields, 'baseUnitName' | 'packUnitName' | 'packSize' | 'boxUnitName' | 'boxSize' | 'barcode'>;

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function problem(message: string, field: string, fieldMessage = message): DomainError {
  return new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { [field]: [fieldMessage] } });
}

/** The first problem of the unit fields, or null. */
export function createUnitsProblem(input: UnitFields): DomainError | null {
  const base = input.baseUnitName;
  const strip = input.packUnitName;
  const box = input.boxUnitName;
  const noSize = (size: number | null | undefined) => size === null || size === undefined;
  if (strip !== '' && noSize(input.packSize)) {
    return problem('Enter how many pieces are in a strip', 'packSize', 'Enter how many are in a strip');
  }
  if (strip !== '' && same(strip, base)) {
    return problem('The strip and the base unit need different names', 'packUnitName', 'Use a different name, e.g. strip or box');
  }
  if (box !== '' && (strip === '' || base === '')) {
    return problem('A box is counted in strips', 'boxSize', 'Enter the strips first; a box is counted in strips');
  }
  if (box !== '' && noSize(input.boxSize)) return problem('Enter how many strips are in a box', 'boxSize');
  if (box !== '' && (same(box, base) || same(box, strip))) {
    return problem('The box unit must differ from the other units', 'boxUnitName', 'Use a different name, e.g. box');
  }
  if (input.barcode !== '' && base === '') return problem('A barcode needs a unit to sit on', 'barcode', 'Enter the units first');
  return null;
}

/** The units to make, smallest first, with their factors in base units. */
export function plannedUnits(input: UnitFields): { name: string; factor: number; isBase: boolean }[] {
  const units: { name: string; factor: number; isBase: boolean }[] = [];
  if (input.baseUnitName !== '') units.push({ name: input.baseUnitName, factor: 1, isBase: true });
  const strip = input.packSize ?? 0;
  if (input.packUnitName !== '') units.push({ name: input.packUnitName, factor: strip, isBase: false });
  if (input.boxUnitName !== '') units.push({ name: input.boxUnitName, factor: strip * (input.boxSize ?? 0), isBase: false });
  return units;
}
