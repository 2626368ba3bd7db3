// The counter's copy of the cart in page storage: the stored cart, the open sale attempt and a
// sale whose outcome was lost, so that a dropped link or a restart loses nothing. Only counters
// keep it; a failing storage is ignored by the storage helpers.
import { useEffect } from 'react';

import { loadCartMirror, saveCartMirror } from '../../kit/storage/cart_mirror';
import { fromCartPayload, toCartPayload, type Cart, type CartPayload } from './cart';

/** A sale sent whose answer was lost: looked up by its id until the main PC says. */
export interface PendingSale {
  saleId: string;
  openDrawer: boolean;
}

export interface MirroredCart extends CartPayload {
  pendingSaleId?: string;
  pendingDrawer?: boolean;
}

export interface RestoredCart {
  cart: Cart;
  attemptedSaleId: string | null;
  pending: PendingSale | null;
}

/** What the mirror holds for this state; null (no mirror) for an empty cart. */
export function mirrorRecord(cart: Cart, attemptedSaleId: string | null, pending: PendingSale | null): MirroredCart | null {
  if (cart.lines.length === 0) return null;
  const record: MirroredCart = toCartPayload(cart, attemptedSaleId);
  if (pending !== null) {
    record.pendingSaleId = pending.saleId;
    record.pendingDrawer = pending.openDrawer;
  }
  return record;
}

/** The mirrored cart of this user on this PC, or null when it holds no lines. */
export function restoreCartMirror(deviceId: string, userId: string): RestoredCart | null {
  const stored = loadCartMirror(deviceId, userId);
  const { cart, attemptedSaleId } = fromCartPayload(stored);
  if (cart.lines.length === 0) return null;
  const record = stored as MirroredCart;
  const pendingSaleId = typeof record.pendingSaleId === 'string' ? record.pendingSaleId : null;
  return {
    cart,
    attemptedSaleId: attemptedSaleId ?? pendingSaleId,
    pending: pendingSaleId === null ? null : { saleId: pendingSaleId, openDrawer: record.pendingDrawer === true },
  };
}

/** Rewrites the mirror on every change once `on` (a counter whose screen has opened). */
export function useCounterMirror(
  on: boolean,
  deviceId: string,
  userId: string,
  cart: Cart,
  attemptedSaleId: string | null,
  pending: PendingSale | null,
): void {
  useEffect(() => {
    if (on) saveCartMirror(deviceId, userId, mirrorRecord(cart, attemptedSaleId, pending));
  }, [on, deviceId, userId, cart, attemptedSaleId, pending]);
}

/** A saved sale: the mirror goes at once, before the screen's state catches up. */
export function dropCartMirror(deviceId: string, userId: string): void {
  saveCartMirror(deviceId, userId, null);
}
