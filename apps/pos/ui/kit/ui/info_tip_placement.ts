// Where an InfoTip's bubble goes: under its button, or above it when fewer than 72 px remain
// below; centred on the button but kept 8 px inside the window.

export const INFO_TIP_WIDTH = 224;
const MIN_ROOM_BELOW = 72;
const EDGE = 8;
const GAP = 6;

export interface AnchorBox {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

export interface InfoTipPlacement {
  left: number;
  /** Top edge when below; bottom edge (distance from the window's top) when above. */
  y: number;
  above: boolean;
}

export function placeInfoTip(anchor: AnchorBox, viewportWidth: number, viewportHeight: number): InfoTipPlacement {
  const above = viewportHeight - anchor.bottom < MIN_ROOM_BELOW;
  const centred = anchor.left + anchor.width / 2 - INFO_TIP_WIDTH / 2;
  const left = Math.max(EDGE, Math.min(centred, viewportWidth - EDGE - INFO_TIP_WIDTH));
  return { left, y: above ? anchor.top - GAP : anchor.bottom + GAP, above };
}
