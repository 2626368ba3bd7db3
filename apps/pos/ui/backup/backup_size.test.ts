import { describe, expect, it } from 'vitest';

import { formatBackupSize } from './backup_size';

describe('formatBackupSize', () => {
  it.each([
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
    [500, '1 KB'],
    [1_536, '2 KB'],
    [0, '1 KB'],
    [1_048_575, '1024 KB'],
  ])('%i bytes → %s', (bytes, text) => {
    expect(formatBackupSize(bytes)).toBe(text);
  });
});
