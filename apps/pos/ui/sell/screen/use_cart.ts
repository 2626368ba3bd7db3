// The selling screen's cart and its price. Every change starts a new quote; quotes may overlap,
// so only the latest call's answer or error is kept. The row is drawn at once from the cart;
// its rate and amount follow when the quote comes back. A refused quote (a quantity too large,
// say) leaves no quote at all: an older one would show, and offer to sell, another cart.
// A quote reads only what the change needs (requoteCart): the cart's products already read are
// kept from the quote before, until the cart is reset or priced again on purpose (reprice), and
// the lines that came out the same keep their objects, so their rows are not drawn again.
// A scanned code's product is read for the quote as soon as its barcode is found (readAhead),
// beside the read of its row, so the quote after the scan does not wait for a round of its own.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { Quote } from '../quote';
import { readFactsAhead, requoteCart, type FactsAhead, type KeptQuoteFacts } from '../requote_cart';
import { cartInput, EMPTY_CART, newLineKey, type Cart, type CartLine } from './cart';
import { keepUnchangedLines } from './quote_lines_kept';

export interface CartState {
  cart: Cart;
  quote: Quote | null;
  quoteError: unknown;
  /** The latest quote is on its way. */
  pricing: boolean;
  /** Grows the line of the same product and unit, else appends one; answers the line's key. */
  addProduct(productId: string, unitId: string, qty?: number): string;
  updateLine(key: string, changes: Partial<Omit<CartLine, 'key'>>): void;
  removeLine(key: string): void;
  update(changes: Partial<Omit<Cart, 'lines'>>): void;
  reset(cart?: Cart): void;
  reprice(): void;
  /** Reads what the quote will need of a product about to be added as `unitId` (a scanned code's). */
  readAhead(productId: string, unitId: string): void;
}

export function useCart(): CartState {
  const [cart, setCart] = useState<Cart>(EMPTY_CART);
  const [quote, setQuote] = useState<Quote | null>(null);
  const [quoteError, setQuoteError] = useState<unknown>(null);
  const [asked, setAsked] = useState(0);
  // What the latest answer or failure was for. Pricing is derived from it rather than set when a
  // quote starts: a state set there would draw the whole screen a second time before its row.
  const [answeredFor, setAnsweredFor] = useState<{ cart: Cart; asked: number } | null>(null);
  const pricing = cart.lines.length > 0 && (answeredFor?.cart !== cart || answeredFor.asked !== asked);
  const calls = useRef(0);
  // What the latest answered quote read; null makes the next quote read everything.
  const kept = useRef<KeptQuoteFacts | null>(null);
  // The latest read ahead; the next quote takes it when its product is in the cart, else drops it.
  const ahead = useRef<{ productId: string; read: Promise<FactsAhead> } | null>(null);
  // addProduct answers a key at once, before React has run the state update.
  const latest = useRef(cart);
  latest.current = cart;

  // Sent as the changed cart is committed, before the browser paints its row: the program reads
  // the quote's rows while the page paints, instead of after it.
  useLayoutEffect(() => {
    const call = ++calls.current;
    const taken = ahead.current !== null && cart.lines.some((line) => line.productId === ahead.current?.productId) ? ahead.current.read : null;
    ahead.current = null;
    if (cart.lines.length === 0) {
      kept.current = null;
      setQuote(null);
      setQuoteError(null);
      if (cart.roundDown) setCart((c) => ({ ...c, roundDown: false }));
      return;
    }
    requoteCart(requireDomainContext(), cartInput(cart), kept.current, taken).then(
      ({ quote: answer, kept: read }) => {
        if (call !== calls.current) return;
        kept.current = read;
        setQuote((shown) => keepUnchangedLines(shown, answer));
        setQuoteError(null);
        setAnsweredFor({ cart, asked });
        if (!answer.canRoundDown) setCart((c) => (c.roundDown ? { ...c, roundDown: false } : c));
      },
      (error: unknown) => {
        if (call !== calls.current) return;
        kept.current = null;
        setQuote(null);
        setQuoteError(error);
        setAnsweredFor({ cart, asked });
      },
    );
  }, [cart, asked]);

  const change = useCallback((next: (c: Cart) => Cart) => {
    latest.current = next(latest.current);
    setCart(latest.current);
  }, []);

  const addProduct = useCallback(
    (productId: string, unitId: string, qty = 1) => {
      const same = latest.current.lines.find((line) => line.productId === productId && line.unitId === unitId);
      if (same !== undefined) {
        change((c) => ({ ...c, lines: c.lines.map((line) => (line.key === same.key ? { ...line, qty: line.qty + qty } : line)) }));
        return same.key;
      }
      const key = newLineKey();
      change((c) => ({ ...c, lines: [...c.lines, { key, productId, unitId, qty, discount: null }] }));
      return key;
    },
    [change],
  );

  const updateLine = useCallback(
    (key: string, changes: Partial<Omit<CartLine, 'key'>>) =>
      change((c) => ({ ...c, lines: c.lines.map((line) => (line.key === key ? { ...line, ...changes } : line)) })),
    [change],
  );
  const removeLine = useCallback((key: string) => change((c) => ({ ...c, lines: c.lines.filter((line) => line.key !== key) })), [change]);
  const update = useCallback((changes: Partial<Omit<Cart, 'lines'>>) => change((c) => ({ ...c, ...changes })), [change]);
  const reset = useCallback(
    (next: Cart = EMPTY_CART) => {
      kept.current = null;
      ahead.current = null;
      change(() => next);
    },
    [change],
  );
  const reprice = useCallback(() => {
    kept.current = null;
    ahead.current = null;
    setAsked((n) => n + 1);
  }, []);

  const readAhead = useCallback((productId: string, unitId: string) => {
    const known = kept.current;
    if (known?.products.has(productId)) return;
    // The lines of the product already in the cart, and the one the scan adds.
    const inCart = latest.current.lines.filter((line) => line.productId === productId).map((line) => ({ unitId: line.unitId, qty: line.qty }));
    const read = readFactsAhead(requireDomainContext(), productId, [...inCart, { unitId, qty: 1 }], known === null);
    // Dropped unawaited when no quote takes it.
    read.catch(() => undefined);
    ahead.current = { productId, read };
  }, []);

  return { cart, quote, quoteError, pricing, addProduct, updateLine, removeLine, update, reset, reprice, readAhead };
}
