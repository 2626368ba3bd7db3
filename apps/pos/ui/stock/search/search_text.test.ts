import { describe, expect, it } from 'vitest';

import { fuzzyDistance, typoBudget } from './typo_matches';
import { normalizeSearchText } from './search_text';

describe('search text', () => {
  it('lower-cases and drops the eight ignored characters, nothing else', () => {
    const cases: [string, string][] = [
      ['Para-cetamol', 'paracetamol'],
      ["Co-Amoxiclav 625 (B.D.), Child's", 'coamoxiclav625bdchilds'],
      ['120mg/5ml', '120mg5ml'],
      ['50% _x\\y', '50%_x\\y'],
      ['-', ''],
      ['پیناڈول', 'پیناڈول'],
    ];
    for (const [text, want] of cases) expect(normalizeSearchText(text), text).toBe(want);
  });

  it('gives 2 edits from 7 characters, 1 from 4, none below', () => {
    const cases: [string, number][] = [['', 0], ['amx', 0], ['amox', 1], ['augmen', 1], ['augment', 2], ['augmentin500', 2]];
    for (const [word, want] of cases) expect(typoBudget(word), word).toBe(want);
  });

  it('measures the distance to the best beginning, or to the best stretch anywhere', () => {
    const cases: [string, string, boolean, number][] = [
      ['augmentn', 'augmentin625mg', true, 1],
      ['panadol', 'panadol', true, 0],
      ['pandol', 'panadolextra', true, 1],
      ['cetamol', 'paracetamol', true, 4],
      ['cetamol', 'paracetamol', false, 0],
      ['cetmol', 'paracetamol', false, 1],
      ['abc', '', true, 3],
      ['abc', '', false, 3],
    ];
    for (const [word, name, prefixMode, want] of cases) {
      expect(fuzzyDistance(word, name, prefixMode), `${word} in ${name} (${prefixMode ? 'prefix' : 'substring'})`).toBe(want);
    }
  });

  it('stops early only with a figure above the budget, never a wrong one within it', () => {
    expect(fuzzyDistance('zzzzzzz', 'paracetamol', true, 2)).toBeGreaterThan(2);
    expect(fuzzyDistance('paracetaml', 'paracetamol', true, 2)).toBe(1);
  });
});
