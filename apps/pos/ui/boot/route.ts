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

/** The signed-out screens that send a page without a context to "/" to boot first. */
export const BOOT_FIRST_PATHS = ['/login', '/forgot'] as const;
export type BootFirstPath = (typeof BOOT_FIRST_PATHS)[number];

/** The search of "/": the signed-out screen that sent the page to boot, when it is one. */
export function validateBootSearch(search: Record<string, unknown>): { from?: BootFirstPath } {
  const from = BOOT_FIRST_PATHS.find((path) => path === search.from);
  return from === undefined ? {} : { from };
}

/**
 * Where a boot started from a signed-out screen goes: back to that screen when the boot sends
 * the user to sign in anyway (a reset under way stays on its screen); any other decision, such
 * as a store without an owner yet, wins.
 */
export function resumeAfterBoot(decided: string, from: BootFirstPath | undefined): string {
  return decided === '/login' && from !== undefined ? from : decided;
}
