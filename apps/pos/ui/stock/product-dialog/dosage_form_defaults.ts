// The units a new product starts with for its dosage form: the base unit, and the strip and box
// above it for forms sold in strips. Pure; the product form and the bulk stock rows use it.

export interface DosageFormUnits {
  base: string;
  /** null for forms not sold in strips (a syrup is sold by the bottle). */
  strip: string | null;
  box: string | null;
}

const STRIPPED = (base: string): DosageFormUnits => ({ base, strip: 'strip', box: 'box' });
const SINGLE = (base: string): DosageFormUnits => ({ base, strip: null, box: null });

function table(units: (form: string) => DosageFormUnits, forms: readonly string[]): [string, DosageFormUnits][] {
  return forms.map((form) => [form, units(form)]);
}

/** By the lower-cased dosage form. */
export const DOSAGE_FORM_DEFAULTS: Readonly<Record<string, DosageFormUnits>> = Object.fromEntries([
  ...table(() => STRIPPED('tablet'), ['tablet', 'caplet', 'chewable tablet', 'effervescent tablet', 'dispersible tablet']),
  ...table(() => STRIPPED('capsule'), ['capsule']),
  ...table((form) => STRIPPED(form), ['suppository', 'pessary', 'lozenge', 'patch']),
  ...table(() => SINGLE('sachet'), ['sachet', 'powder', 'granules']),
  ...table(
    () => SINGLE('bottle'),
    ['syrup', 'suspension', 'solution', 'drops', 'eye drops', 'ear drops', 'nasal drops', 'lotion', 'mouthwash', 'infusion'],
  ),
  ...table(() => SINGLE('spray'), ['nasal spray', 'spray']),
  ...table(() => SINGLE('inhaler'), ['inhaler']),
  ...table(() => SINGLE('tube'), ['cream', 'ointment', 'gel', 'paste']),
  ...table(() => SINGLE('ampoule'), ['injection', 'ampoule']),
  ...table(() => SINGLE('vial'), ['vial']),
]);

const FALLBACK = STRIPPED('tablet');

/** The form's default units; any other form, or none, starts as tablets in strips and boxes. */
export function dosageFormDefaults(form: string | null | undefined): DosageFormUnits {
  const key = (form ?? '').trim().toLowerCase();
  return Object.hasOwn(DOSAGE_FORM_DEFAULTS, key) ? DOSAGE_FORM_DEFAULTS[key] : FALLBACK;
}
