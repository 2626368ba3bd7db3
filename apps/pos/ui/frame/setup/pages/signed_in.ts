// The signed-in user and the context a later step acts with; "Not signed in" without a user.
import { DomainError, DomainErrorCode, type DomainContext } from '../../../data';
import type { SessionUser } from '../../auth/session_user';
import { requireDomainContext } from '../../boot/boot_app';
import { appStore } from '../../store/app_store';

export function requireSignedIn(): { ctx: DomainContext; user: SessionUser } {
  const user = appStore.getState().session;
  if (user === null) throw new DomainError(DomainErrorCode.FORBIDDEN, 'Not signed in');
  return { ctx: requireDomainContext(), user };
}
