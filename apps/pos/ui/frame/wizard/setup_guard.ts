// Where the wizard's frame sends the user instead of the step asked for, or null to show it.
// Going back to an earlier step is allowed; skipping ahead of the stored step is not. Once the
// owner exists, only a signed-in owner may be in the wizard: the recovery step makes a code
// that resets the owner's password, and every later step changes the shop.
import type { SessionUser } from '../../kit/store/session_user';
import { SETUP_STEP_SLUGS, SETUP_STEPS, type SetupPosition, type SetupStep } from '../../setup';

/** The step a path segment under "/setup/" names; the owner step when it names none. */
export function stepOfSlug(slug: string | undefined): SetupStep {
  return SETUP_STEPS.find((step) => SETUP_STEP_SLUGS[step] === slug) ?? 'owner';
}

export function stepRoute(step: SetupStep): string {
  return `/setup/${SETUP_STEP_SLUGS[step]}`;
}

/** Before the stored step is read: no context, or nobody signed in past the first step. */
export function redirectBeforeRead(current: SetupStep, hasContext: boolean, session: SessionUser | null): string | null {
  if (!hasContext) return '/';
  if (current !== 'owner' && session === null) return '/';
  return null;
}

/** Once the stored position is known. */
export function redirectForPosition(current: SetupStep, position: SetupPosition, session: SessionUser | null): string | null {
  if (position === 'done') return '/';
  if (current === 'owner' && position === 'owner') return null;
  if (session === null || session.role !== 'owner') return '/';
  const stored = SETUP_STEPS.indexOf(position);
  // A value outside the list counts as the last step.
  const reached = stored < 0 ? SETUP_STEPS.length - 1 : stored;
  // Once the owner exists, the owner step is never shown again: the owner goes on where the
  // store stands.
  if (current === 'owner') return stepRoute(SETUP_STEPS[reached]);
  return SETUP_STEPS.indexOf(current) > reached ? stepRoute(SETUP_STEPS[reached]) : null;
}
