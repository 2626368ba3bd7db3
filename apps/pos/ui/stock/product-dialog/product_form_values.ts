// The product form as typed (all text), its start values, what a chosen dosage form does to the
// units, and the input it sends. Pure: the form and its tests use it.
import { parsePercentBps } from '../../kit/format/percent';
import type { ProductCreateInput, ProductInput } from '../products/product_inputs';
import type { Product } from '../products/product_reads';
import { dosageFormDefaults } from './dosage_form_defaults';
import { DOSAGE_FORMS } from './product_lists';
import { existingReorderUnit, newProductReorderUnit, reorderLevelShown, reorderLevelToBase, type ReorderUnit } from './reorder_level';

/** The dosage form select's value for a form typed by hand. */
export const OTHER_FORM = '__other__';

export interface ChosenSalt {
  name: string;
  strength: string;
}

export interface ProductFormValues {
  name: string;
  strength: string;
  /** One of DOSAGE_FORMS, "" (not selected) or OTHER_FORM. */
  formChoice: string;
  customForm: string;
  manufacturerId: string;
  /** A category id, or "common:" + a common category name the store does not have yet. */
  categoryId: string;
  tax: string;
  pctCode: string;
  reorderLevel: string;
  rackLocation: string;
  rxRequired: boolean;
  controlled: boolean;
  baseUnitName: string;
  packUnitName: string;
  packSize: string;
  boxUnitName: string;
  boxSize: string;
  salts: ChosenSalt[];
  barcode: string;
}

export const COMMON_CATEGORY_PREFIX = 'common:';

const taxText = (bps: number) => String(bps / 100);

function formChoiceOf(form: string): { formChoice: string; customForm: string } {
  const known = DOSAGE_FORMS.find((listed) => listed.toLowerCase() === form.trim().toLowerCase());
  if (form.trim() === '') return { formChoice: '', customForm: '' };
  return known !== undefined ? { formChoice: known, customForm: '' } : { formChoice: OTHER_FORM, customForm: form };
}

export function newProductValues(defaultTaxBps: number): ProductFormValues {
  return {
    name: '',
    strength: '',
    formChoice: '',
    customForm: '',
    manufacturerId: '',
    categoryId: '',
    tax: taxText(defaultTaxBps),
    pctCode: '',
    reorderLevel: '0',
    rackLocation: '',
    rxRequired: false,
    controlled: false,
    baseUnitName: 'tablet',
    packUnitName: 'strip',
    packSize: '',
    boxUnitName: 'box',
    boxSize: '',
    salts: [],
    barcode: '',
  };
}

export function existingProductValues(product: Product, reorderUnit: ReorderUnit): ProductFormValues {
  return {
    ...newProductValues(product.taxBps),
    name: product.name,
    strength: product.strength,
    ...formChoiceOf(product.dosageForm),
    manufacturerId: product.manufacturerId ?? '',
    categoryId: product.categoryId ?? '',
    pctCode: product.pctCode,
    reorderLevel: reorderLevelShown(product.reorderLevel, reorderUnit),
    rackLocation: product.rackLocation,
    rxRequired: product.rxRequired,
    controlled: product.controlled,
  };
}

/** The form as its chosen dosage form leaves it: its default units, no sizes for a form without strips. */
export function chooseDosageForm(values: ProductFormValues, formChoice: string): ProductFormValues {
  const next = { ...values, formChoice };
  if (formChoice === '' || formChoice === OTHER_FORM) return next;
  const units = dosageFormDefaults(formChoice);
  return {
    ...next,
    baseUnitName: units.base,
    packUnitName: units.strip ?? '',
    boxUnitName: units.box ?? '',
    packSize: units.strip === null ? '' : values.packSize,
    boxSize: units.strip === null ? '' : values.boxSize,
  };
}

/** Whether the strip and box fields show: only for a form whose defaults have a strip. */
export function showsStripFields(values: ProductFormValues): boolean {
  return values.formChoice === OTHER_FORM || dosageFormDefaults(values.formChoice).strip !== null;
}

export function dosageFormOf(values: ProductFormValues): string {
  return values.formChoice === OTHER_FORM ? values.customForm.trim() : values.formChoice;
}

/** A typed whole size, null when empty, NaN when not a number (the schema then names it). */
function sizeOf(text: string): number | null {
  return text.trim() === '' ? null : Number(text.trim());
}

export function newReorderUnit(values: ProductFormValues): ReorderUnit {
  return newProductReorderUnit(values.baseUnitName, values.packUnitName, sizeOf(values.packSize));
}

export { existingReorderUnit };

/** A field's message, keyed by the form field it belongs to. */
export type LocalProblems = Partial<Record<keyof ProductFormValues, string>>;

/** The checks the schemas cannot make on a new product's three units, first one only. */
export function newUnitsProblem(values: ProductFormValues): LocalProblems {
  const packName = values.packUnitName.trim();
  const packSize = values.packSize.trim();
  const boxSize = values.boxSize.trim();
  if (packSize !== '' && packName === '') return { packUnitName: 'stripNameMissing' };
  if (boxSize !== '' && packSize === '') return { packSize: 'stripSizeMissing' };
  if (boxSize !== '' && values.boxUnitName.trim() === '') return { boxUnitName: 'boxNameMissing' };
  return {};
}

/** The fields every product has, with the tax in basis points and the level in base units. */
export function productInputOf(values: ProductFormValues, categoryId: string | null, taxBps: number, reorderUnit: ReorderUnit): ProductInput {
  return {
    name: values.name,
    strength: values.strength,
    dosageForm: dosageFormOf(values),
    manufacturerId: values.manufacturerId || null,
    categoryId,
    taxBps,
    rxRequired: values.rxRequired,
    controlled: values.controlled,
    reorderLevel: reorderLevelToBase(Number(values.reorderLevel.trim() === '' ? '0' : values.reorderLevel), reorderUnit),
    rackLocation: values.rackLocation,
    pctCode: values.pctCode,
  };
}

export function createInputOf(values: ProductFormValues, categoryId: string | null, taxBps: number): ProductCreateInput {
  const sized = (text: string) => sizeOf(text) ?? undefined;
  return {
    ...productInputOf(values, categoryId, taxBps, newReorderUnit(values)),
    baseUnitName: values.baseUnitName,
    packUnitName: values.packUnitName,
    packSize: sized(values.packSize),
    boxUnitName: values.boxUnitName,
    boxSize: sized(values.boxSize),
    salts: values.salts,
    barcode: values.barcode,
  };
}

/** The typed tax in basis points; NaN when empty or not a number. */
export const typedTaxBps = (values: ProductFormValues) => parsePercentBps(values.tax);
