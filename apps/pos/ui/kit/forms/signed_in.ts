// The signed-in user and the context a settings save needs, or the error the form shows when
// the page is used without a session.
import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import type { SessionUser } from '../store/session_user';
import { appStore } from '../store/app_store';

export interface SignedIn {
  ctx: DomainContext;
  user: SessionUser;
}

export function requireSignedIn(): SignedIn {
  const { ctx, session } = appStore.getState();
  if (ctx === null || session === null) throw new DomainError(DomainErrorCode.FORBIDDEN, 'Not signed in');
  return { ctx, user: session };
}
