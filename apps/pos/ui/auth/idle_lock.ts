// When an idle screen locks: the user's own minutes or the shop's, whichever is shorter, never
// under a minute. Any of the activity events restarts the wait.

export const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

/** The store's minutes when the store is not loaded yet. */
export const DEFAULT_AUTO_LOCK_MINUTES = 5;

export function idleLockMs(userMinutes: number | null, storeMinutes: number | null | undefined): number {
  const shop = storeMinutes ?? DEFAULT_AUTO_LOCK_MINUTES;
  const minutes = userMinutes === null ? shop : Math.min(userMinutes, shop);
  return Math.max(1, minutes) * 60_000;
}
