import { describe, expect, it } from 'vitest';

import { ftsPrefixQuery } from './fts_prefix_query';

describe('ftsPrefixQuery', () => {
  it('quotes every word as a prefix, whatever it holds', () => {
    const cases: [string, string][] = [
      ['  pan   500 ', '"pan"* "500"*'],
      ['child"s syrup', '"child""s"* "syrup"*'],
      ['-', '"-"*'],
      ['amox - 250', '"amox"* "-"* "250"*'],
      ['NOT brand_name:x*', '"NOT"* "brand_name:x*"*'],
      ['', ''],
    ];
    for (const [text, want] of cases) expect(ftsPrefixQuery(text), text).toBe(want);
  });
});
