import { describe, expect, it } from 'vitest';

import { catalogCandidateNames, catalogDisplayName, matchesCatalogItem, stripCompanySuffix } from './catalog_names';

describe('catalogue names', () => {
  it('strips trailing company words until nothing more goes, never to nothing', () => {
    const cases: [string, string][] = [
      ['Tallowbrook Pharmaceuticals (Pvt) Ltd', 'Tallowbrook'],
      ['  Northgate Pharma Pvt. Ltd.  ', 'Northgate'],
      ['Bluepeak Laboratories (Pakistan) Limited', 'Bluepeak'],
      ['Harborlane Industries Co.', 'Harborlane'],
      ['Kestrel Lab (pvt.)', 'Kestrel'],
      ['Meadowline Labs Company', 'Meadowline'],
      // The first word stays even when it is one of the words.
      ['Pharma Ltd', 'Pharma'],
      ['Ltd', 'Ltd'],
      // Only whole last words, after whitespace.
      ['Coltd Pharmacia', 'Coltd Pharmacia'],
      ['Northgate(Pvt)', 'Northgate(Pvt)'],
      ['Saffronvale Pharma Ltd. Karachi', 'Saffronvale Pharma Ltd. Karachi'],
      ['', ''],
    ];
    for (const [text, want] of cases) expect(stripCompanySuffix(text), text).toBe(want);
  });

  it('adds the cleaned maker to a brand that is its own generic', () => {
    const cases: [string, string, string, string][] = [
      ['Fexofenadine', 'fexofenadine ', 'Tallowbrook Pharmaceuticals (Pvt) Ltd', 'Fexofenadine (Tallowbrook)'],
      [' Fexofenadine ', 'Fexofenadine', 'Pharma Ltd', 'Fexofenadine (Pharma)'],
      ['Fexofenadine', 'Fexofenadine', '  ', 'Fexofenadine'],
      ['Northgate Paracetamol', 'Paracetamol', 'Northgate Remedies', 'Northgate Paracetamol'],
    ];
    for (const [brandName, genericName, manufacturer, want] of cases) {
      expect(catalogDisplayName({ brandName, genericName, manufacturer }), brandName).toBe(want);
    }
  });

  it('matches a product by candidate name, a form that does not contradict and an empty or equal strength', () => {
    const names = catalogCandidateNames('Northgate  Paracetamol', '90 ml', '120mg/5ml');
    expect([...names]).toEqual([
      'northgate paracetamol',
      'northgate paracetamol 90 ml',
      'northgate paracetamol 120mg/5ml',
      'northgate paracetamol 120mg/5ml 90 ml',
    ]);
    const item = { strength: '120mg / 5ml', dosageForm: 'Syrup' };
    const cases: [string, string, string, boolean][] = [
      ['Northgate Paracetamol 90 ml', '', '', true],
      [' NORTHGATE   paracetamol ', '120MG/5ML', 'syrup', true],
      ['Northgate Paracetamol 120mg/5ml 90 ml', '', 'Syrup ', true],
      ['Northgate Paracetamol', '250mg/5ml', '', false],
      ['Northgate Paracetamol', '', 'Suspension', false],
      ['Northgate Paracetamol Syrup', '', '', false],
      ['Northgate Paracetamol 90ml', '', '', false],
    ];
    for (const [name, strength, dosageForm, want] of cases) {
      expect(matchesCatalogItem({ name, strength, dosageForm }, names, item), name).toBe(want);
    }
  });
});
