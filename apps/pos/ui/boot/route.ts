// The route decision at the end of every boot: where this session goes from "/".
import type { SessionUser } from '../kit/store/session_user';
import { SETUP_STEP_ROUTES, type SetupPosition } from '../setup';

export function decideRoute(input: { setupStep: SetupPosition; session: SessionUser | null; locked: boolean }): string {
  if (input.setupStep === 'owner') return '/setup/owner';
  if (input.session === null) return '/login';
  const setupRoute = (SETUP_STEP_ROUTES as Record<string, string | undefined>)[input.setupStep];
  if (setupRoute !== undefined) return setupRoute;
  if (input.locked) return '/lock';
  return '/app/sell';
}
