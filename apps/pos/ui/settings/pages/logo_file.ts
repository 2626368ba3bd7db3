// Checks a chosen logo file before it is read: the type first (a smaller file of a wrong type
// would not help), then the size, so an oversized file is never loaded into memory.
export const LOGO_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp'];
/** 300 KB. */
export const MAX_LOGO_BYTES = 307_200;

/** The catalogue key of what is wrong with the file, or null when it may be read. */
export function logoFileProblem(file: { type: string; size: number }): string | null {
  if (!LOGO_TYPES.includes(file.type)) return 'setup.store.logoBadType';
  if (file.size > MAX_LOGO_BYTES) return 'setup.store.logoTooLarge';
  return null;
}

export function readAsDataAddress(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('logo not read')));
    reader.onerror = () => reject(reader.error ?? new Error('logo not read'));
    reader.readAsDataURL(file);
  });
}
