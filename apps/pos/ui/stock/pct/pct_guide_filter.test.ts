// The code guide's search over the real catalogue texts.
import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import { filterPctGuide, pctGuideEntries } from './pct_guide_filter';

const entries = pctGuideEntries((key) => translate(key));

describe('filterPctGuide', () => {
  it.each([
    ['', 53],
    ['   ', 53],
    ['EYE drops', ['30049050']],
    ['3004.9099', ['30049099']],
    ['30049092', ['30049092']],
    ['ciprofloxacin metronidazole', ['30049099']],
    ['insulin pens', ['30043100']],
    ['baby diapers', ['96190020']],
    ['9619 adult', ['96190010']],
    ['ciprofloxacin insulin', []],
  ] as const)('%j', (search, expected) => {
    const codes = filterPctGuide(entries, search).map((entry) => entry.code);
    if (typeof expected === 'number') expect(codes).toHaveLength(expected);
    else expect(codes).toEqual(expected);
  });

  it('lists medicines first, each with its own title', () => {
    expect(entries.slice(0, 37).every((entry) => entry.medicine)).toBe(true);
    expect(entries[29]).toMatchObject({ code: '30049099', dotted: '3004.9099', title: 'Other medicines' });
    expect(new Set(entries.map((entry) => entry.title)).size).toBe(53);
  });
});
