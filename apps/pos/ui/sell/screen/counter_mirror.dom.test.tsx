// @vitest-environment jsdom
// The counter's cart mirror in the page's local storage, driven as the selling screen drives
// it: each change writes the stored form under the user's key, an open attempt and a lost
// answer ride along, a later screen restores all three, and a saved sale removes the key.
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { cartMirrorKey } from '../../kit/storage/cart_mirror';
import { EMPTY_CART, type Cart } from './cart';
import { dropCartMirror, restoreCartMirror, useCounterMirror, type PendingSale } from './counter_mirror';

afterEach(() => localStorage.clear());

const key = cartMirrorKey('pc-2', 'u-1');
const stored = () => JSON.parse(localStorage.getItem(key) ?? 'null') as unknown;
const cartOf = (qty: number): Cart => ({
  ...EMPTY_CART,
  lines: [{ key: 'line-x-1', productId: 'p1', unitId: 'strip', qty, discount: null }],
  customerId: 'c1',
});

interface Props {
  on: boolean;
  cart: Cart;
  attempt: string | null;
  pending: PendingSale | null;
}

function mount(initial: Props) {
  return renderHook((p: Props) => useCounterMirror(p.on, 'pc-2', 'u-1', p.cart, p.attempt, p.pending), { initialProps: initial });
}

describe('the counter mirror', () => {
  it('writes every change, carries the attempt and the pending sale, restores them and goes with the sale', () => {
    const screen = mount({ on: false, cart: cartOf(1), attempt: null, pending: null });
    expect(localStorage.getItem(key)).toBeNull();

    screen.rerender({ on: true, cart: cartOf(2), attempt: null, pending: null });
    expect(stored()).toEqual({
      lines: [{ productId: 'p1', unitId: 'strip', qty: 2, discount: null }],
      invoiceDiscount: null,
      customerId: 'c1',
      doctorName: '',
      roundDown: false,
    });

    // A completion failed: its id stays with the cart.
    screen.rerender({ on: true, cart: cartOf(2), attempt: 'sale-1', pending: null });
    expect(stored()).toMatchObject({ attemptedSaleId: 'sale-1' });
    // Its answer was lost: the sale is looked up on the next start.
    screen.rerender({ on: true, cart: cartOf(2), attempt: 'sale-1', pending: { saleId: 'sale-1', openDrawer: true } });
    expect(stored()).toMatchObject({ attemptedSaleId: 'sale-1', pendingSaleId: 'sale-1', pendingDrawer: true });
    screen.unmount();

    expect(restoreCartMirror('pc-2', 'u-1')).toEqual({
      cart: { ...cartOf(2), lines: [{ ...cartOf(2).lines[0], key: expect.any(String) }] },
      attemptedSaleId: 'sale-1',
      pending: { saleId: 'sale-1', openDrawer: true },
    });
    expect(restoreCartMirror('pc-2', 'u-2')).toBeNull();

    dropCartMirror('pc-2', 'u-1');
    expect(localStorage.getItem(key)).toBeNull();
    expect(restoreCartMirror('pc-2', 'u-1')).toBeNull();
  });

  it('removes the key for an empty cart, and takes the pending id as the attempt when none was kept', () => {
    localStorage.setItem(key, JSON.stringify({ lines: [{ productId: 'p1', unitId: 'strip', qty: 1 }], pendingSaleId: 'sale-9' }));
    expect(restoreCartMirror('pc-2', 'u-1')).toMatchObject({ attemptedSaleId: 'sale-9', pending: { saleId: 'sale-9', openDrawer: false } });

    mount({ on: true, cart: EMPTY_CART, attempt: null, pending: null });
    expect(localStorage.getItem(key)).toBeNull();
  });

  it('counts an unreadable mirror as none', () => {
    localStorage.setItem(key, '{not json');
    expect(restoreCartMirror('pc-2', 'u-1')).toBeNull();
  });
});
