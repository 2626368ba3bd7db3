import { describe, expect, it } from 'vitest';

import { CHUNK_RELOAD_FLAG, reloadOnceForFailedChunk } from './chunk_reload';

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    items,
  };
}

describe('failed chunk reload', () => {
  it('reloads once per tab, then leaves the failure to the router', () => {
    const storage = memoryStorage();
    let reloads = 0;
    expect(reloadOnceForFailedChunk(storage, () => reloads++)).toBe(true);
    expect(storage.items.get(CHUNK_RELOAD_FLAG)).toBe('1');
    // After the reload the same tab's storage still holds the flag.
    expect(reloadOnceForFailedChunk(storage, () => reloads++)).toBe(false);
    expect(reloads).toBe(1);
  });

  it('never reloads when the flag cannot be kept', () => {
    let reloads = 0;
    const broken = {
      getItem: () => null,
      setItem: () => {
        throw new Error('storage disabled');
      },
    };
    expect(reloadOnceForFailedChunk(broken, () => reloads++)).toBe(false);
    expect(reloads).toBe(0);
  });
});
