// Page storage: the web view's local storage as the frame uses it. Every read and write
// ignores storage errors (full, disabled, absent), and text that is not valid JSON counts as
// absent, so a damaged entry never stops a screen.

/** The part of the Web Storage interface the frame needs; tests pass an in-memory one. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's local storage, or null where there is none. */
export function pageStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

export function readText(key: string, storage = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, storage = pageStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Full or disabled storage: the value is simply not remembered.
  }
}

export function removeKey(key: string, storage = pageStorage()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Nothing to do: an entry that cannot be removed is read as it is.
  }
}

/** The parsed value under `key`, or undefined when absent, unreadable or not valid JSON. */
export function readJson(key: string, storage = pageStorage()): unknown {
  const text = readText(key, storage);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown, storage = pageStorage()): void {
  writeText(key, JSON.stringify(value), storage);
}

/** In-memory storage with the same interface (tests, and pages without storage). */
export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { entries: Map<string, string> } {
  const entries = new Map(Object.entries(initial));
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, value),
    removeItem: (key) => void entries.delete(key),
  };
}
