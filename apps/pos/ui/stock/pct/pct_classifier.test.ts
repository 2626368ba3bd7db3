// The PCT classifier against one case per step and per name rule, and the combinations and
// look-behinds where the order of steps decides.
import { describe, expect, it } from 'vitest';

import { pctCodeFromName, saltParts, suggestPctCode } from './pct_classifier';
import { formatPctCode, isNonMedicineCategory, ITEM_PCT_CODES, MEDICINE_PCT_CODES } from './pct_codes';

const med = (genericName: string, dosageForm = 'Tablet', name = 'Brand') => ({ kind: 'medicine', genericName, dosageForm, name });

describe('suggestPctCode', () => {
  const steps: [string, ReturnType<typeof med>, string][] = [
    ['1 insulin brand by name', { ...med('', 'Injection', 'Mixtard 30/70') }, '30043100'],
    ['1 no salt, not insulin', med('', 'Injection', 'Panadol'), ''],
    ['1 insulin brand but a tablet', med('', 'Tablet', 'Lantus'), ''],
    ['2 water for injection', med('Water for Injections', 'Injection'), ''],
    ['2 only a whole match', med('water for injection + lidocaine', 'Injection'), '30049099'],
    ['3 supplements only', med('Omega 3 + Fish Oil', 'Capsule'), ''],
    ['3 a supplement with a medicine', med('Glucosamine + Ibuprofen'), '30049099'],
    ['4 tetanus toxoid', med('Tetanus Toxoid vaccine', 'Injection'), '30024110'],
    ['4 tetanus with diphtheria', med('Diphtheria and tetanus toxoid vaccine', 'Injection'), '30024190'],
    ['4 hepatitis B alone', med('Hepatitis B vaccine', 'Injection'), '30024120'],
    ['4 hepatitis B combined', med('Hepatitis B vaccine + Hepatitis A vaccine', 'Injection'), '30024190'],
    ['5 botulinum toxin', med('Onabotulinumtoxina', 'Injection'), '30024900'],
    ['6 monoclonal antibody', med('Adalimumab', 'Injection'), '30021500'],
    ['7 immunoglobulin', med('Human Immunoglobulin', 'Injection'), '30021200'],
    ['8 contraceptive', med('Levonorgestrel + Ethinyl Estradiol'), '30066000'],
    ['9 contrast agent', med('Iohexol', 'Injection'), '30063000'],
    ['10 amoxicillin capsules', med('Amoxicillin', 'Capsule'), '30041010'],
    ['10 co-amoxiclav tablets', med('Amoxicillin + Clavulanic Acid', 'Tablet'), '30041090'],
    ['10 amoxicillin tablets', med('Amoxicillin', 'Tablet'), '30041090'],
    ['11 other antibiotic', med('Azithromycin'), '30042000'],
    ['12 insulin by salt', med('Insulin Glargine', 'Injection'), '30043100'],
    ['13 corticosteroid', med('Dexamethasone'), '30043200'],
    ['14 other hormone', med('Levothyroxine'), '30043900'],
    ['15 ephedrine', med('Ephedrine'), '30044100'],
    ['16 pseudoephedrine, written apart', med('Pseudo Ephedrine + Loratadine'), '30044200'],
    ['17 norephedrine, written apart', med('Nor Ephedrine'), '30044300'],
    ['18 alkaloid', med('Codeine'), '30044900'],
    ['18 paracetamol with caffeine', med('Paracetamol + Caffeine'), '30044900'],
    ['19 cod liver oil', med('Cod Liver Oil', 'Capsule'), '30045010'],
    ['19 cod liver oil with more', med('Cod Liver Oil + Vitamin D', 'Capsule'), '30045090'],
    ['20 vitamin', med('Cholecalciferol'), '30045090'],
    ['21 antimalarial', med('Artemether + Lumefantrine'), '30046000'],
    ['21 hydroxychloroquine is not', med('Hydroxychloroquine'), '30049099'],
    ['21 chloroquine', med('Chloroquine'), '30046000'],
    ['22 paracetamol', med('Paracetamol'), '30049092'],
    ['23 cough syrup', med('Dextromethorphan', 'Syrup'), '30049091'],
    ['23 the same as tablets', med('Dextromethorphan', 'Tablet'), '30049099'],
    ['24 sulpha drug', med('Sulfamethoxazole + Trimethoprim'), '30049080'],
    ['25 aspirin', med('Acetylsalicylic Acid'), '30049070'],
    ['26 ointment', med('Diclofenac', 'Ointment'), '30049060'],
    ['27 eye drops by name', med('Moxifloxacin', 'Drops', 'Vigamox Eye Drops'), '30049050'],
    ['27 eye drops by agent', med('Timolol', 'Drops', 'Brand'), '30049050'],
    ['27 ear drops', med('Ciprofloxacin', 'Drops', 'Cipro Otic'), '30049099'],
    ['28 saline with a set', med('Sodium Chloride + Infusion Set', 'Infusion'), '30049030'],
    ['28 dextrose saline', med('Dextrose + Sodium Chloride', 'Infusion'), '30049040'],
    ['28 with another salt', med('Dextrose + Potassium Chloride', 'Infusion'), '30049099'],
    ['29 ciprofloxacin', med('Ciprofloxacin'), '30049099'],
    ['29 metronidazole', med('Metronidazole'), '30049099'],
  ];
  it.each(steps)('step %s', (_name, input, code) => {
    expect(suggestPctCode(input)).toBe(code);
  });

  it('classifies only medicines and never suggests oriental, homeopathic or non-medicine chapter 30 codes', () => {
    expect(suggestPctCode({ kind: 'baby', genericName: 'Paracetamol', dosageForm: 'Tablet', name: 'x' })).toBe('');
    expect(suggestPctCode({ kind: null, genericName: 'Paracetamol', dosageForm: 'Tablet', name: 'x' })).toBe('');
    const never = ['30049010', '30049020', '30051090', '30059090', '30065000', '30067000', '30069100'];
    const all = steps.map(([, input]) => suggestPctCode(input));
    expect(all.filter((code) => never.includes(code))).toEqual([]);
  });

  it('splits salts at +, comma, slash, & and the word and', () => {
    expect(saltParts('a+b , c/d & e and f andrographis')).toEqual(['a', 'b', 'c', 'd', 'e', 'f andrographis']);
    expect(saltParts(' + ')).toEqual([]);
  });
});

describe('pctCodeFromName', () => {
  it.each([
    ['Adult Diapers Large', '96190010'],
    ['Pampers Premium Care', '96190020'],
    ['Always Sanitary Pads', '96190030'],
    ['Infant Formula Stage 1', '19011000'],
    ['Baby Wipes (80)', '34011910'],
    ['Herbal Tooth Paste', '33061010'],
    ['Anti-dandruff Shampoo', '33051000'],
    ['Contact Lens Solution 360ml', '33079010'],
    ['Baby Powder', '33049120'],
    ['Condoms 3s', '40141000'],
    ['Nitrile Gloves M', '40151200'],
    ['IV Giving Set', '90183920'],
    ['Syringe 5cc', '90183110'],
    ['Panadol', ''],
  ])('%s → %s', (name, code) => {
    expect(pctCodeFromName(name)).toBe(code);
  });
});

describe('codes', () => {
  it('lists 37 medicine and 16 item codes, formats 8 digits with a dot, and knows the non-medicine categories', () => {
    expect(MEDICINE_PCT_CODES).toHaveLength(37);
    expect(ITEM_PCT_CODES).toHaveLength(16);
    expect(formatPctCode('30049099')).toBe('3004.9099');
    expect(formatPctCode('3004')).toBe('3004');
    expect(isNonMedicineCategory('  Baby Care ')).toBe(true);
    expect(isNonMedicineCategory('Tablets')).toBe(false);
    expect(isNonMedicineCategory(null)).toBe(false);
  });
});
