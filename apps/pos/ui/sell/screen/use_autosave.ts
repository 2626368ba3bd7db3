// The autosave of the cart being built: 400 ms after the last change, while the main PC can be
// reached, the cart's stored form (or nothing for an empty cart) goes into the user's autosave
// row; the row's id is learnt once and remembered for this page's life. A failure is ignored:
// the next change tries again.
import { useEffect, type MutableRefObject } from 'react';

import { rememberAutosaveCart } from '../../kit/store/autosave_cart';
import { useMainReachable } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { autosaveCart, loadAutosaveCart } from '../held-carts/autosave_cart';
import { toCartPayload, type Cart } from './cart';

export const AUTOSAVE_DELAY_MS = 400;

export function useAutosave(on: boolean, user: SessionUser, cart: Cart, autosaveId: MutableRefObject<string | null>): void {
  const reachable = useMainReachable();
  useEffect(() => {
    if (!on || !reachable) return;
    const timer = setTimeout(() => {
      const ctx = requireDomainContext();
      const empty = cart.lines.length === 0;
      autosaveCart(ctx, user, empty ? null : toCartPayload(cart))
        .then(async () => {
          if (empty) {
            autosaveId.current = null;
            return;
          }
          if (autosaveId.current !== null) return;
          const row = await loadAutosaveCart(ctx, user.id);
          if (row === null) return;
          autosaveId.current = row.id;
          rememberAutosaveCart(user.id, row.id);
        })
        .catch(() => undefined);
    }, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [on, reachable, user, cart, autosaveId]);
}
