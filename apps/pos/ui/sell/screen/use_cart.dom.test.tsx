// @vitest-environment jsdom
// The cart hook with a quote that answers when the test says: answers coming back out of order
// keep the latest, a refused latest quote leaves none, an empty cart asks nothing, round down
// switches itself off, and a scanned product's facts read ahead go to the quote that adds it.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DomainContext } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import type { CartInput } from '../cart_input';
import type { Quote } from '../quote';
import { useCart } from './use_cart';

const calls = vi.hoisted(
  () => [] as { cart: CartInput; ahead: Promise<unknown> | null; answer(quote: Quote): void; fail(error: unknown): void }[],
);
vi.mock('../requote_cart', () => ({
  requoteCart: (_ctx: unknown, cart: CartInput, _kept: unknown, ahead: Promise<unknown> | null) =>
    new Promise<{ quote: Quote; kept: null }>((answer, fail) => {
      calls.push({ cart, ahead, answer: (quote) => answer({ quote, kept: null }), fail });
    }),
  // Stands for the read: answers which product it was for.
  readFactsAhead: async (_ctx: unknown, productId: string) => productId,
}));

const quoteOf = (total: number, canRoundDown = false) => ({ lines: [], total, canRoundDown }) as unknown as Quote;

beforeEach(() => {
  calls.length = 0;
  useAppStore.setState({ ctx: {} as DomainContext });
});
afterEach(() => useAppStore.setState({ ctx: null }));

describe('useCart', () => {
  it('keeps only the latest answer, whatever order the answers come in', async () => {
    const { result } = renderHook(() => useCart());
    expect(calls).toHaveLength(0);

    let key = '';
    act(() => {
      key = result.current.addProduct('p1', 'strip');
    });
    act(() => {
      expect(result.current.addProduct('p1', 'strip')).toBe(key);
    });
    expect(result.current.cart.lines).toEqual([{ key, productId: 'p1', unitId: 'strip', qty: 2, discount: null }]);
    expect(result.current.pricing).toBe(true);
    expect(calls.map((c) => c.cart.lines?.[0].qty)).toEqual([1, 2]);

    await act(async () => calls[1].answer(quoteOf(200)));
    expect(result.current.quote?.total).toBe(200);
    expect(result.current.pricing).toBe(false);
    await act(async () => calls[0].answer(quoteOf(100)));
    expect(result.current.quote?.total).toBe(200);

    act(() => result.current.updateLine(key, { qty: 3 }));
    act(() => result.current.addProduct('p2', 'box'));
    await act(async () => calls[3].fail(new Error('quote failed')));
    await act(async () => calls[2].answer(quoteOf(300)));
    expect(result.current.quoteError).toEqual(new Error('quote failed'));
    // The quote for 2 is not this cart's price: nothing is shown, or sold, on it.
    expect(result.current.quote).toBeNull();

    act(() => result.current.reprice());
    await act(async () => calls[4].answer(quoteOf(400)));
    expect(result.current.quote?.total).toBe(400);
    expect(result.current.quoteError).toBeNull();
  });

  it('clears the quote of an empty cart without asking, and drops round down', async () => {
    const { result } = renderHook(() => useCart());
    let key = '';
    act(() => {
      key = result.current.addProduct('p1', 'strip');
    });
    await act(async () => calls[0].answer(quoteOf(100, true)));
    act(() => result.current.update({ roundDown: true }));
    await act(async () => calls[1].answer(quoteOf(90, true)));
    expect(result.current.cart.roundDown).toBe(true);

    // The latest quote no longer allows rounding down.
    act(() => result.current.updateLine(key, { qty: 2 }));
    await act(async () => calls[2].answer(quoteOf(200, false)));
    expect(result.current.cart.roundDown).toBe(false);
    const asked = calls.length;

    act(() => result.current.update({ roundDown: true }));
    act(() => result.current.removeLine(key));
    expect(calls).toHaveLength(asked + 1);
    const late = calls[asked];
    await act(async () => late.answer(quoteOf(200, true)));
    expect(result.current.quote).toBeNull();
    expect(result.current.cart).toMatchObject({ lines: [], roundDown: false });
    expect(calls).toHaveLength(asked + 1);
  });

  it('hands a read ahead to the quote that adds its product, once, and drops it on any other change', async () => {
    const { result } = renderHook(() => useCart());
    const aheadOf = async (call: number) => (calls[call].ahead === null ? null : await calls[call].ahead);

    act(() => result.current.readAhead('p1', 'strip'));
    act(() => void result.current.addProduct('p1', 'strip'));
    expect(await aheadOf(0)).toBe('p1');
    act(() => void result.current.addProduct('p1', 'strip'));
    expect(await aheadOf(1)).toBeNull();

    // Read ahead for a product the next change does not add: that change drops it.
    act(() => result.current.readAhead('p2', 'box'));
    act(() => result.current.update({ doctorName: 'Dr. Khan' }));
    act(() => void result.current.addProduct('p2', 'box'));
    expect([await aheadOf(2), await aheadOf(3)]).toEqual([null, null]);

    act(() => result.current.readAhead('p3', 'box'));
    act(() => result.current.reprice());
    act(() => void result.current.addProduct('p3', 'box'));
    expect(await aheadOf(calls.length - 1)).toBeNull();
  });
});
