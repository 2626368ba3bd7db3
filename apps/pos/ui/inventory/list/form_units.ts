// The dosage forms a bulk row offers and the units a chosen form starts a row with, read from
// the product dialog's lists so both forms agree.
import { dosageFormDefaults, DOSAGE_FORMS } from '../../stock';

export const BULK_DOSAGE_FORMS: readonly string[] = DOSAGE_FORMS;

/** The base, strip and box names a row takes for the form; "" where the form has none. */
export function unitsOfForm(form: string): { baseUnit: string; stripUnit: string; boxUnit: string } {
  const units = dosageFormDefaults(form);
  return { baseUnit: units.base, stripUnit: units.strip ?? '', boxUnit: units.box ?? '' };
}
