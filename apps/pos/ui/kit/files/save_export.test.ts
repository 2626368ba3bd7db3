// Saving an export: what the user is told for a saved file, a cancelled dialog and a failure.
import { toast } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../data';
import { saveExport } from './save_export';

afterEach(() => vi.restoreAllMocks());

describe('saveExport', () => {
  it.each([
    ['a saved file', () => Promise.resolve('/home/ali/Downloads/Sales 1-2-2025.xlsx'), '/home/ali/Downloads/Sales 1-2-2025.xlsx', ['Saved Sales 1-2-2025.xlsx'], []],
    ['a path with backslashes', () => Promise.resolve('C:\\Users\\ali\\Downloads\\Stock.xlsx'), 'C:\\Users\\ali\\Downloads\\Stock.xlsx', ['Saved Stock.xlsx'], []],
    ['a cancelled dialog', () => Promise.resolve(null), null, [], []],
    [
      'a failed write',
      () => Promise.reject({ code: 'IO_ERROR', message: 'io error: No space left on device' }),
      null,
      [],
      ["A file could not be read or written. Check that the disk isn't full and try again."],
    ],
  ])('%s', async (_case, answer, expected, successes, errors) => {
    const save = vi.spyOn(nativeCommands, 'saveFile').mockImplementation(answer as () => Promise<string | null>);
    const success = vi.spyOn(toast, 'success');
    const error = vi.spyOn(toast, 'error');
    await expect(saveExport(new Blob([new Uint8Array([80, 75, 3, 4])]), 'Sales 1/2/2025.xlsx')).resolves.toBe(expected);
    expect(save.mock.calls).toEqual([['Sales 1/2/2025.xlsx', new Uint8Array([80, 75, 3, 4])]]);
    expect(success.mock.calls.map(([text]) => text)).toEqual(successes);
    expect(error.mock.calls.map(([text]) => text)).toEqual(errors);
  });
});
