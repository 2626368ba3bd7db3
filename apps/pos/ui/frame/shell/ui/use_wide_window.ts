// Whether the window is at least 1200 px wide, where the sidebar shows labels, the store's name,
// the link status and the credit line.
import { useSyncExternalStore } from 'react';

export const WIDE_SIDEBAR_MIN_PX = 1200;
const QUERY = `(min-width: ${WIDE_SIDEBAR_MIN_PX}px)`;

function subscribe(onChange: () => void): () => void {
  const list = window.matchMedia(QUERY);
  list.addEventListener('change', onChange);
  return () => list.removeEventListener('change', onChange);
}

export function useWideWindow(): boolean {
  return useSyncExternalStore(subscribe, () => window.matchMedia(QUERY).matches);
}
