// Locking and signing out from the frame (the sidebar, the palette, leaving live sales). Both
// write their audit row in the user's name (a lock keeps the session, a sign-out ends it after); a row that cannot be
// written never stops the lock or the sign-out.
import { auditAsSessionUser } from '../../../auth';
import { appStore } from '../../../kit/store/app_store';

export async function lockSession(): Promise<void> {
  const { session, locked } = appStore.getState();
  if (session === null || locked) return;
  // Locked first: the screen goes away at once; the row follows in the same user's name.
  appStore.getState().lock();
  await auditAsSessionUser('auth.locked');
}

/** Ends the session; the caller then replaces the address with "/login". */
export async function signOutSession(): Promise<void> {
  await auditAsSessionUser('auth.logout');
  appStore.getState().signOut();
}
