// Holding the cart (F8) and recalling a held one on the selling screen. A cart on the screen
// is held for a recall first, as "Held automatically"; the open sale attempt travels with a
// held cart and comes back with it.
import { useRef } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatTime } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { holdCart, recallHeldCart, type HeldCart } from '../held-carts/held_carts';
import { fromCartPayload, toCartPayload, type Cart } from './cart';

export interface HeldSalesInput {
  user: SessionUser;
  cart: Cart;
  attemptedSaleId: string | null;
  /** A sale is being checked: nothing is held or recalled. */
  locked: boolean;
  customerName: string | null;
  /** Puts this cart (empty by default) on the screen with fresh payments, and its attempt. */
  startOver(cart: Cart | undefined, attemptedSaleId: string | null): void;
  reloadCounts(): void;
}

export interface HeldSales {
  hold(): Promise<void>;
  /** False when nothing was recalled (the list reloads to show why). */
  recall(held: HeldCart): Promise<boolean>;
}

export function useHeldSales(input: HeldSalesInput): HeldSales {
  const t = useLookup();
  // F8 pressed twice before the first hold is answered holds the cart once.
  const holding = useRef(false);

  const hold = async () => {
    const { user, cart, attemptedSaleId, locked, customerName } = input;
    if (locked || holding.current || cart.lines.length === 0) return;
    holding.current = true;
    const ctx = requireDomainContext();
    const label = customerName ?? `${t('sell.held.label')} ${formatTime(ctx.clock.now())}`;
    try {
      await holdCart(ctx, user, label, toCartPayload(cart, attemptedSaleId));
      toast.success(t('sell.held.done'));
      input.startOver(undefined, null);
      input.reloadCounts();
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      holding.current = false;
    }
  };

  const recall = async (held: HeldCart): Promise<boolean> => {
    const { user, cart, attemptedSaleId, locked } = input;
    if (locked) return false;
    const ctx = requireDomainContext();
    if (cart.lines.length > 0) {
      try {
        await holdCart(ctx, user, t('sell.held.automatic'), toCartPayload(cart, attemptedSaleId));
      } catch (error) {
        toast.error(errorMessage(error, t));
        return false;
      }
    }
    try {
      const stored = fromCartPayload(await recallHeldCart(ctx, user, held.id));
      input.startOver(stored.cart, stored.attemptedSaleId);
      return true;
    } catch (error) {
      toast.error(errorMessage(error, t));
      return false;
    } finally {
      input.reloadCounts();
    }
  };

  return { hold, recall };
}
