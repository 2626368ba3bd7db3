// The window event this area sends after a receipt or a completion, so that the badge and the
// open lists read again at once instead of at their next tick.
export const TRANSFERS_CHANGED_EVENT = 'qiv:transfers-changed';
/** How often the navigation badge of incoming transfers reads again. */
export const TRANSFER_BADGE_POLL_MS = 15_000;
/** How often the open transfers screen reads its lists again, silently. */
export const LIST_REFRESH_MS = 5_000;

export function announceTransfersChanged(): void {
  window.dispatchEvent(new Event(TRANSFERS_CHANGED_EVENT));
}
