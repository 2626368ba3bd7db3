// The selling screen's cart mirror: one cart per user and PC in page storage, so that a reload
// does not lose what was being rung up. An unreadable mirror counts as none.
import { pageStorage, readJson, removeKey, writeJson } from './page_storage';

export function cartMirrorKey(deviceId: string, userId: string): string {
  return `qiv.cart.${deviceId}.${userId}`;
}

export function loadCartMirror(deviceId: string, userId: string, storage = pageStorage()): unknown {
  const cart = readJson(cartMirrorKey(deviceId, userId), storage);
  return cart === undefined ? null : cart;
}

/** Writes the cart, or removes the mirror when the cart is null. */
export function saveCartMirror(deviceId: string, userId: string, cart: unknown, storage = pageStorage()): void {
  const key = cartMirrorKey(deviceId, userId);
  if (cart === null) removeKey(key, storage);
  else writeJson(key, cart, storage);
}
