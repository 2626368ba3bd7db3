import { describe, expect, it } from 'vitest';

import { fuzzyDistance, nameChars, oneEditBeginnings, typoBudget, typoMatcher } from './typo_matches';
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

  it('tells a name within the budget exactly as the distance does, on random names of a small alphabet', () => {
    // Few letters make near names common; the astral letter and the long word take the other paths.
    const letters = ['a', 'b', 'c', 'd', '1', '\u{1F48A}'];
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return seed % n;
    };
    const text = (length: number) => Array.from({ length }, () => letters[next(letters.length)]).join('');
    const words = [...Array.from({ length: 60 }, () => text(4 + next(8))), text(31), text(40)];
    let within = 0;
    for (const word of words) {
      const budget = typoBudget(word);
      const near = typoMatcher(Array.from(word), budget);
      for (let i = 0; i < 200; i += 1) {
        const name = text(next(24));
        for (const prefixMode of [true, false]) {
          const want = fuzzyDistance(word, name, prefixMode) <= budget;
          within += want ? 1 : 0;
          expect(near(nameChars(name), prefixMode), `${word} in ${name} (${prefixMode ? 'prefix' : 'substring'})`).toBe(want);
        }
      }
    }
    expect(within).toBeGreaterThan(1_000);
  });

  it('begins a name with one of the one-edit patterns exactly when the name begins within one edit', () => {
    // SQL's LIKE as the patterns use it: `_` one character, `%` anything, `\` before a literal.
    const likeRegex = (pattern: string) =>
      new RegExp(`^${pattern.replace(/\\(.)|([_%])|([^\\_%])/gu, (_, literal?: string, wild?: string, plain?: string) => {
        if (wild === '_') return '.';
        if (wild === '%') return '.*';
        return (literal ?? plain!).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      })}$`, 'su');
    const letters = ['a', 'b', '%', '_', '\\'];
    // Every name of up to six of those letters, the shorter first.
    const names = [''];
    for (let i = 0; names[i].length < 6; i += 1) names.push(...letters.map((c) => names[i] + c));
    let within = 0;
    for (const word of ['abab', 'a%_b', 'ba\\a_', 'aaaab']) {
      const patterns = oneEditBeginnings(Array.from(word)).map(likeRegex);
      const near = typoMatcher(Array.from(word), 1);
      for (const name of names) {
        const want = near(name, true);
        within += want ? 1 : 0;
        expect(patterns.some((pattern) => pattern.test(name)), `${word} begins ${name}`).toBe(want);
      }
    }
    expect(within).toBeGreaterThan(1_000);
  });
});
