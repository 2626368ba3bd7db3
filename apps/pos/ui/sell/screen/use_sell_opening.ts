// Opening the selling screen for the signed-in user: the payment accounts, the held count and
// the next number hint; then what cart to start with. A counter's own mirror comes first; else
// the user's autosave row: the one this page already kept loads as it is, an older one with
// lines is offered back (the cashier must answer), and nothing else starts an empty cart.
// Autosave starts only once that is settled, so an unanswered prompt is never overwritten.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { toast } from 'sonner';

import { auditAsSessionUser } from '../../auth';
import { activePaymentAccounts, type PaymentAccount } from '../../backoffice';
import { autosaveCartIdFor, rememberAutosaveCart } from '../../kit/store/autosave_cart';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { previewInvoiceNumber } from '../document_numbers';
import { autosaveCart, loadAutosaveCart, type AutosavedCart } from '../held-carts/autosave_cart';
import { countHeldCarts } from '../held-carts/held_carts';
import { fromCartPayload, storedLineCount, type Cart } from './cart';
import { restoreCartMirror, type PendingSale } from './counter_mirror';

export interface Opening {
  accounts: PaymentAccount[];
  heldCount: number;
  nextInvoiceHint: string | null;
  /** Autosave and the counter mirror may write. */
  settled: boolean;
  /** An unfinished sale of an earlier run, waiting for the cashier's answer. */
  recovery: AutosavedCart | null;
  recoveryLines: number;
  discardRecovery(): void;
  recoverSale(): void;
  reloadCounts(): void;
}

export interface OpeningTargets {
  counter: boolean;
  autosaveId: MutableRefObject<string | null>;
  restore(cart: Cart, attemptedSaleId: string | null, pending: PendingSale | null): void;
  /** The accounts are in: the payment rows can take their default. */
  onAccounts(accounts: PaymentAccount[]): void;
}

export function useSellOpening(user: SessionUser, targets: OpeningTargets): Opening {
  const t = useLookup();
  const [accounts, setAccounts] = useState<PaymentAccount[]>([]);
  const [heldCount, setHeldCount] = useState(0);
  const [nextInvoiceHint, setNextInvoiceHint] = useState<string | null>(null);
  const [settled, setSettled] = useState(false);
  const [recovery, setRecovery] = useState<AutosavedCart | null>(null);
  const given = useRef(targets);
  given.current = targets;

  const reloadCounts = useCallback(() => {
    const ctx = requireDomainContext();
    countHeldCarts(ctx).then(setHeldCount, () => undefined);
    previewInvoiceNumber(ctx).then(setNextInvoiceHint, () => setNextInvoiceHint(null));
  }, []);

  useEffect(() => {
    let current = true;
    const ctx = requireDomainContext();
    const { counter, restore, onAccounts, autosaveId } = given.current;
    activePaymentAccounts(ctx).then(
      (list) => {
        if (!current) return;
        setAccounts(list);
        onAccounts(list);
      },
      () => undefined,
    );
    reloadCounts();

    const mirrored = counter ? restoreCartMirror(ctx.deviceId, user.id) : null;
    if (mirrored !== null) {
      restore(mirrored.cart, mirrored.attemptedSaleId, mirrored.pending);
      setSettled(true);
      toast.success(t('counters.sell.cartRestored'), { id: 'cart-restored' });
      return;
    }
    loadAutosaveCart(ctx, user.id).then(
      (row) => {
        if (!current) return;
        if (row === null || storedLineCount(row.payload) === 0) {
          setSettled(true);
        } else if (row.id === autosaveCartIdFor(user.id)) {
          const stored = fromCartPayload(row.payload);
          autosaveId.current = row.id;
          restore(stored.cart, stored.attemptedSaleId, null);
          setSettled(true);
        } else {
          setRecovery(row);
        }
      },
      () => current && setSettled(true),
    );
    return () => {
      current = false;
    };
    // Once per signed-in user: the screen is mounted again for another.
  }, [user.id, reloadCounts]);

  const discardRecovery = () => {
    if (recovery === null) return;
    void auditAsSessionUser('sales.recovery_discarded', { lines: storedLineCount(recovery.payload) });
    autosaveCart(requireDomainContext(), user, null).catch(() => undefined);
    setRecovery(null);
    setSettled(true);
  };

  const recoverSale = () => {
    if (recovery === null) return;
    const stored = fromCartPayload(recovery.payload);
    given.current.autosaveId.current = recovery.id;
    rememberAutosaveCart(user.id, recovery.id);
    given.current.restore(stored.cart, stored.attemptedSaleId, null);
    setRecovery(null);
    setSettled(true);
  };

  return {
    accounts,
    heldCount,
    nextInvoiceHint,
    settled,
    recovery,
    recoveryLines: recovery === null ? 0 : storedLineCount(recovery.payload),
    discardRecovery,
    recoverSale,
    reloadCounts,
  };
}
