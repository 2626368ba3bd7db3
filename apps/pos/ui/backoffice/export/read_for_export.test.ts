// The count-first rule: the cap itself exports, one row more is refused before anything is read.
import { describe, expect, it, vi } from 'vitest';

import { DomainError } from '../../data';
import { EXPORT_ROW_CAP, readForExport } from './read_for_export';

describe('readForExport', () => {
  it('reads every row, from the start, when the count is the cap', async () => {
    const read = vi.fn(async (limit: number, offset: number) => [{ limit, offset }]);
    await expect(readForExport({ count: async () => 20_000, read })).resolves.toEqual([{ limit: EXPORT_ROW_CAP, offset: 0 }]);
    expect(EXPORT_ROW_CAP).toBe(20_000);
  });

  it('refuses one row more with the count, without reading', async () => {
    const read = vi.fn(async () => []);
    const refusal = await readForExport({ count: async () => 20_001, read }).catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(DomainError);
    expect(refusal).toMatchObject({
      code: 'VALIDATION',
      message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
    });
    expect(read).not.toHaveBeenCalled();
  });
});
