// The cart as the selling screen holds it, and its stored form: what held carts, the autosave
// row and the counter's mirror keep. Line keys only tell rows apart while the page lives, so
// they are never stored; reading a stored cart back gives every line a fresh key.
import type { CartInput, Discount } from '../cart_input';

export interface CartLine {
  key: string;
  productId: string;
  unitId: string;
  qty: number;
  discount: Discount | null;
}

export interface Cart {
  lines: CartLine[];
  invoiceDiscount: Discount | null;
  customerId: string | null;
  doctorName: string;
  /** Always null on the screen; the field exists so a cart and its stored form line up. */
  heldCartId: string | null;
  roundDown: boolean;
}

export const EMPTY_CART: Cart = { lines: [], invoiceDiscount: null, customerId: null, doctorName: '', heldCartId: null, roundDown: false };

export interface CartPayload {
  lines: { productId: string; unitId: string; qty: number; discount: Discount | null }[];
  invoiceDiscount: Discount | null;
  customerId: string | null;
  doctorName: string;
  roundDown: boolean;
  /** The id of a sale attempt still open when the cart was stored. */
  attemptedSaleId?: string;
}

let keysMade = 0;

/** "line-", the time in base 36, "-" and a count that only grows while the page lives. */
export function newLineKey(now = Date.now()): string {
  keysMade += 1;
  return `line-${now.toString(36)}-${keysMade}`;
}

export function toCartPayload(cart: Cart, attemptedSaleId: string | null = null): CartPayload {
  const payload: CartPayload = {
    lines: cart.lines.map(({ productId, unitId, qty, discount }) => ({ productId, unitId, qty, discount })),
    invoiceDiscount: cart.invoiceDiscount,
    customerId: cart.customerId,
    doctorName: cart.doctorName,
    roundDown: cart.roundDown,
  };
  if (attemptedSaleId !== null) payload.attemptedSaleId = attemptedSaleId;
  return payload;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function readDiscount(value: unknown): Discount | null {
  if (!isRecord(value) || typeof value.value !== 'number') return null;
  return value.kind === 'amount' || value.kind === 'percent' ? { kind: value.kind, value: value.value } : null;
}

function readLine(value: unknown): CartLine | null {
  if (!isRecord(value)) return null;
  const { productId, unitId, qty } = value;
  if (typeof productId !== 'string' || typeof unitId !== 'string' || typeof qty !== 'number') return null;
  return { key: newLineKey(), productId, unitId, qty, discount: readDiscount(value.discount) };
}

/** A stored cart read back, and the sale attempt it carried; what is missing takes its empty value. */
export function fromCartPayload(stored: unknown): { cart: Cart; attemptedSaleId: string | null } {
  const record = isRecord(stored) ? stored : {};
  const lines = Array.isArray(record.lines) ? record.lines.map(readLine).filter((line) => line !== null) : [];
  return {
    cart: {
      lines,
      invoiceDiscount: readDiscount(record.invoiceDiscount),
      customerId: typeof record.customerId === 'string' ? record.customerId : null,
      doctorName: typeof record.doctorName === 'string' ? record.doctorName : '',
      heldCartId: null,
      roundDown: record.roundDown === true,
    },
    attemptedSaleId: typeof record.attemptedSaleId === 'string' ? record.attemptedSaleId : null,
  };
}

/** The number of lines a stored cart holds (held sales list their size). */
export function storedLineCount(stored: unknown): number {
  return isRecord(stored) && Array.isArray(stored.lines) ? stored.lines.length : 0;
}

/** The cart as pricing and the sale take it. */
export function cartInput(cart: Cart): CartInput {
  return {
    lines: cart.lines.map(({ productId, unitId, qty, discount }) => ({ productId, unitId, qty, discount })),
    invoiceDiscount: cart.invoiceDiscount,
    customerId: cart.customerId,
    doctorName: cart.doctorName,
    roundDown: cart.roundDown,
  };
}
