// Where the tour's card goes: 16 px right of the ringed entry, its top 12 px above the entry's
// but never closer than 12 px to the window's top; at the bottom right corner (24 px in) when
// the entry is not on screen.
export const TOUR_CARD_WIDTH_PX = 320;
const GAP_PX = 16;
const RAISE_PX = 12;
const MIN_TOP_PX = 12;
const CORNER_PX = 24;

export interface AnchorBox {
  top: number;
  right: number;
}

export type TourCardPlacement = { left: number; top: number } | { right: number; bottom: number };

export function placeTourCard(anchor: AnchorBox | null): TourCardPlacement {
  if (anchor === null) return { right: CORNER_PX, bottom: CORNER_PX };
  return { left: anchor.right + GAP_PX, top: Math.max(MIN_TOP_PX, anchor.top - RAISE_PX) };
}
