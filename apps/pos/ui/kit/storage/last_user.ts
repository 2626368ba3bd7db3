// "qiv.lastUser": the id of the last user who signed in on this PC; the sign-in screen puts
// that user first.
import { pageStorage, readText, writeText } from './page_storage';

export const LAST_USER_KEY = 'qiv.lastUser';

export function readLastUser(storage = pageStorage()): string | null {
  return readText(LAST_USER_KEY, storage);
}

export function rememberLastUser(userId: string, storage = pageStorage()): void {
  writeText(LAST_USER_KEY, userId, storage);
}
