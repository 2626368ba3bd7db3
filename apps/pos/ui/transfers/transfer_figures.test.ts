import { describe, expect, it } from 'vitest';

import { receivedLossOf } from './transfer_figures';

describe('receivedLossOf', () => {
  it('answers a positive whole loss and 0 for anything else', () => {
    const cases: [string | null | undefined, number][] = [
      ['{"totalCostLost":1250,"totalCostReceived":8750}', 1250],
      ['{"totalCostLost":0}', 0],
      ['{"totalCostLost":-5}', 0],
      ['{"totalCostLost":12.5}', 0],
      ['{"totalCostLost":"1250"}', 0],
      ['{"totalCostLost":1e300}', 0],
      ['{"totalCostReceived":100}', 0],
      ['[1250]', 0],
      ['null', 0],
      ['{not json', 0],
      ['', 0],
      [null, 0],
      [undefined, 0],
    ];
    for (const [text, want] of cases) expect(receivedLossOf(text), String(text)).toBe(want);
  });
});
