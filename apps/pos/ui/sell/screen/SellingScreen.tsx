// The selling screen: build a cart by scanning or searching, adjust it, take the payments and
// complete the sale with one key. The cart is priced after every change, autosaved while it is
// built and, on a counter, mirrored into page storage; the hooks beside this file hold each of
// those jobs, this component wires them to the top bar, the cart table and the payments panel.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { auditAsSessionUser } from '../../auth';
import type { PaymentAccount } from '../../backoffice';
import { errorMessage } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useMainReachable } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogPanel } from '../../kit/ui/Dialog';
import { CustomerPicker } from '../customers/CustomerPicker';
import { MissedSaleDialog } from '../missed/MissedSaleDialog';
import { creditOffRows, defaultPaymentRows, type PaymentRow } from '../payments/payment_rows';
import { PaymentsPanel } from '../payments/PaymentsPanel';
import type { QuoteLine } from '../quote';
import { planPayments } from '../payments/plan_payments';
import { QuickReceiveDialog } from '../quick-receive/QuickReceiveDialog';
import { ReturnDialog } from '../returns/ReturnDialog';
import { findSubstitutes } from '../sellable/find_substitutes';
import type { SellableProduct } from '../sellable/sellable_products';
import { SubstitutesDialog } from '../sellable/SubstitutesDialog';
import { UnknownBarcodeDialog } from '../sellable/UnknownBarcodeDialog';
import { EMPTY_CART, type Cart } from './cart';
import type { CartRowView } from './cart_row_view';
import { CartTable } from './CartTable';
import { ClockDialog } from './ClockDialog';
import { dropCartMirror, useCounterMirror, type PendingSale } from './counter_mirror';
import { DiscountDialog } from './DiscountDialog';
import { HeldSalesDialog } from './HeldSalesDialog';
import { HintRow } from './HintRow';
import { RecentSalesDialog } from './RecentSalesDialog';
import { RecoveryDialog } from './RecoveryDialog';
import { SaleBanner } from './SaleBanner';
import { SellTopBar } from './SellTopBar';
import { useAutosave } from './use_autosave';
import { useCartCustomer } from './use_cart_customer';
import { useCart } from './use_cart';
import { useCartRows } from './use_cart_rows';
import { useKnownProducts } from './use_known_products';
import { useHeldSales } from './use_held_sales';
import { useQuantityDrafts } from './use_quantity_drafts';
import { useSaleFlow } from './use_sale_flow';
import { useSellKeys } from './use_sell_keys';
import { useSellOpening } from './use_sell_opening';

type OpenDialog =
  | { kind: 'discount' | 'held' | 'recent' | 'clock' | 'customer' }
  | { kind: 'return'; invoiceNo?: string }
  | { kind: 'substitutes'; product: SellableProduct }
  | { kind: 'unknownCode'; code: string }
  | { kind: 'missed'; text?: string; product?: SellableProduct }
  | { kind: 'quickReceive'; product: { productId: string; name: string; strength: string } };

const NO_QUOTE_LINES: readonly QuoteLine[] = [];

export interface SellingScreenProps {
  user: SessionUser;
  /** The top bar's "Live sales screen" button, null where the user may not see it. */
  liveSalesButton: ReactNode;
  /** The top bar's "Close shift" button, null without a shift. */
  closeShiftButton: ReactNode;
}

export function SellingScreen({ user, liveSalesButton, closeShiftButton }: SellingScreenProps) {
  const t = useLookup();
  const counter = useAppStore((s) => s.lanMode === 'counter');
  const billOnly = useAppStore((s) => s.store?.billOnly ?? false);
  const deviceId = useAppStore((s) => s.ctx?.deviceId ?? '');
  const reachable = useMainReachable();
  const cart = useCart();
  const known = useKnownProducts(cart.cart);
  const qtyDrafts = useQuantityDrafts(cart.cart.lines);
  const [accounts, setAccounts] = useState<PaymentAccount[]>([]);
  const [rows, setRows] = useState<PaymentRow[]>([]);
  const [creditOn, setCreditOn] = useState(false);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const autosaveId = useRef<string | null>(null);
  const search = useRef<HTMLDivElement>(null);
  const focusSearch = () => search.current?.querySelector('input')?.focus();

  const quote = cart.quote;
  const plan = useMemo(() => planPayments(quote?.total ?? 0, rows, accounts, creditOn), [quote, rows, accounts, creditOn]);
  const cartCustomer = useCartCustomer(cart.cart.customerId, creditOn, () => {
    setCreditOn(false);
    setRows(creditOffRows);
  });
  const customer = cartCustomer.customer;

  const startOver = (next: Cart = EMPTY_CART) => {
    cart.reset(next);
    setRows(defaultPaymentRows(accounts));
    setCreditOn(false);
    setSelectedKey(null);
  };

  const flow = useSaleFlow({
    user,
    cart: cart.cart,
    quote,
    plan,
    counter,
    offline: !reachable,
    quantityRefused: qtyDrafts.refused,
    quoteError: cart.quoteError,
    billOnly,
    autosaveId,
    reprice: cart.reprice,
    openClockDialog: () => setDialog({ kind: 'clock' }),
    onSaved: () => {
      autosaveId.current = null;
      if (counter) dropCartMirror(deviceId, user.id);
      startOver();
      focusSearch();
    },
    // The sale took the number the hint showed, and may have been a recalled one.
    onFinished: () => opening.reloadCounts(),
  });
  const pending = flow.pending;
  const locked = pending !== null;

  const opening = useSellOpening(user, {
    counter,
    autosaveId,
    restore: (restored: Cart, attempt: string | null, pendingSale: PendingSale | null) => {
      cart.reset(restored);
      flow.adopt(attempt, pendingSale);
    },
    onAccounts: (list) => {
      setAccounts(list);
      setRows(defaultPaymentRows(list));
    },
  });

  useAutosave(opening.settled, user, cart.cart, autosaveId);
  useCounterMirror(counter && opening.settled, deviceId, user.id, cart.cart, flow.attemptedSaleId, pending);

  useEffect(focusSearch, []);

  // The link to the main PC came back: prices may have moved meanwhile.
  const wasReachable = useRef(reachable);
  useEffect(() => {
    if (reachable && !wasReachable.current) cart.reprice();
    wasReachable.current = reachable;
  }, [reachable, cart.reprice]);

  const rowViews: CartRowView[] = useCartRows(cart.cart.lines, known.products, quote?.lines ?? NO_QUOTE_LINES);
  const selectedIndex = rowViews.findIndex((row) => row.line.key === selectedKey);
  const selected = selectedIndex < 0 ? null : rowViews[selectedIndex];

  const putInCart = (product: SellableProduct, unitId: string) => {
    known.keep(product);
    const unit = product.units.some((u) => u.id === unitId) ? unitId : (product.defaultUnitId ?? unitId);
    setSelectedKey(cart.addProduct(product.productId, unit));
    flow.closeBanner();
  };

  const addProduct = async (product: SellableProduct, unitId: string) => {
    if (locked) return;
    if (product.qtyOnHand === 0) {
      try {
        if ((await findSubstitutes(requireDomainContext(), product.productId)).length > 0) {
          setDialog({ kind: 'substitutes', product });
          return;
        }
      } catch {
        // Without substitutes to offer, the product goes in as asked.
      }
    }
    putInCart(product, unitId);
  };

  const setQty = (row: CartRowView, qty: number) => {
    if (locked || qty < 1 || qty === row.line.qty) return;
    if (qty < row.line.qty) void auditAsSessionUser('sales.cart_qty_reduced', { productName: row.name, from: row.line.qty, to: qty, unit: row.unitName });
    cart.updateLine(row.line.key, { qty });
  };

  const removeRow = (row: CartRowView) => {
    if (locked) return;
    void auditAsSessionUser('sales.cart_line_removed', {
      productName: row.name,
      qty: row.line.qty,
      unit: row.unitName,
      amount: row.quoted?.lineTotal ?? 0,
    });
    cart.removeLine(row.line.key);
    if (row.line.key === selectedKey) setSelectedKey(null);
  };

  const clearCart = () => {
    if (locked || cart.cart.lines.length === 0) return;
    void auditAsSessionUser('sales.cart_cleared', { lines: cart.cart.lines.length });
    startOver();
    flow.adopt(null, null);
  };

  const held = useHeldSales({
    user,
    cart: cart.cart,
    attemptedSaleId: flow.attemptedSaleId,
    locked,
    customerName: customer?.name ?? null,
    startOver: (next, attempt) => {
      startOver(next);
      flow.adopt(attempt, null);
      setDialog(null);
      focusSearch();
    },
    reloadCounts: opening.reloadCounts,
  });

  const openDiscount = () => {
    if (!locked && cart.cart.lines.length > 0) setDialog({ kind: 'discount' });
  };

  useSellKeys(dialog === null && opening.recovery === null, {
    customer: () => {
      if (!locked) setDialog({ kind: 'customer' });
    },
    discount: openDiscount,
    hold: () => void held.hold(),
    complete: () => void flow.complete(),
    reprint: () => void flow.reprintLast('escpos'),
    removeSelected: () => {
      if (selected !== null) removeRow(selected);
    },
    stepQty: (delta) => {
      if (selected !== null) setQty(selected, selected.line.qty + delta);
    },
    moveSelection: (delta) => {
      if (rowViews.length === 0) return;
      const next = selectedIndex < 0 ? 0 : Math.min(rowViews.length - 1, Math.max(0, selectedIndex + delta));
      setSelectedKey(rowViews[next].line.key);
    },
  });

  // A dialog that hands over to another (substitutes to a missed sale) closes only itself.
  const closing = (kind: OpenDialog['kind']) => (open: boolean) => {
    if (open) return;
    setDialog((shown) => (shown?.kind === kind ? null : shown));
    focusSearch();
  };

  return (
    <div className="flex min-h-full flex-col" data-testid="sell-screen">
      <div ref={search}>
        <SellTopBar
          heldCount={opening.heldCount}
          locked={locked}
          liveSalesButton={liveSalesButton}
          closeShiftButton={closeShiftButton}
          onAdd={(product, unitId) => void addProduct(product, unitId)}
          onCodeFound={locked ? undefined : cart.readAhead}
          onUnknownCode={(code) => setDialog({ kind: 'unknownCode', code })}
          onMissedSale={(text) => setDialog({ kind: 'missed', text })}
          onHeld={() => setDialog({ kind: 'held' })}
          onReturns={() => setDialog({ kind: 'return' })}
          onRecent={() => setDialog({ kind: 'recent' })}
        />
      </div>
      {flow.banner !== null ? (
        <SaleBanner banner={flow.banner} onReprint={(format) => void flow.reprintLast(format)} onClose={flow.closeBanner} />
      ) : null}
      <div className="grid flex-1 grid-cols-[1fr_360px]">
        <div className="flex min-w-0 flex-col">
          {cart.quoteError !== null ? (
            <p role="alert" className="border-b border-line px-5 py-2 text-danger">
              {errorMessage(cart.quoteError, t)}
            </p>
          ) : null}
          <div className="flex flex-1 flex-col overflow-auto">
            <CartTable
              rows={rowViews}
              selectedKey={selectedKey}
              locked={locked}
              qtyDrafts={qtyDrafts}
              onSelect={setSelectedKey}
              onQty={setQty}
              onUnit={(row, unitId) => {
                if (!locked) cart.updateLine(row.line.key, { unitId });
              }}
              onRemove={removeRow}
              onQuickReceive={(row) => {
                const product = known.products.get(row.line.productId);
                const named = product ?? (row.quoted === null ? null : { name: row.quoted.productName, strength: row.quoted.strength });
                if (named !== null) setDialog({ kind: 'quickReceive', product: { productId: row.line.productId, name: named.name, strength: named.strength } });
              }}
            />
          </div>
          {cart.cart.lines.length > 0 && !locked ? (
            <div className="flex justify-end px-5 py-2">
              <Button variant="ghost" size="sm" onClick={clearCart}>
                {t('sell.cart.clear')}
              </Button>
            </div>
          ) : null}
          <HintRow />
        </div>
        <PaymentsPanel
          quote={quote}
          accounts={accounts}
          rows={rows}
          plan={plan}
          customer={customer}
          creditOn={creditOn}
          doctorName={cart.cart.doctorName}
          roundDown={cart.cart.roundDown}
          billOnly={billOnly}
          completing={flow.completing}
          offline={!reachable}
          checking={locked}
          quantityRefused={qtyDrafts.refused}
          waitingForFiscalNumber={flow.waitingForFiscalNumber}
          nextInvoiceHint={opening.nextInvoiceHint}
          onRowsChange={setRows}
          onCreditChange={setCreditOn}
          onDoctorNameChange={(doctorName) => {
            if (!locked) cart.update({ doctorName });
          }}
          onRoundDownChange={(roundDown) => cart.update({ roundDown })}
          onPickCustomer={() => {
            if (!locked) setDialog({ kind: 'customer' });
          }}
          onClearCustomer={() => {
            if (!locked) cart.update({ customerId: null });
          }}
          onDiscount={openDiscount}
          onComplete={() => void flow.complete()}
        />
      </div>

      {opening.recovery !== null ? (
        <RecoveryDialog lines={opening.recoveryLines} onDiscard={opening.discardRecovery} onRecover={opening.recoverSale} />
      ) : null}
      {dialog?.kind === 'discount' ? (
        <DiscountDialog
          user={user}
          cart={cart.cart}
          quote={quote}
          selected={selected === null ? null : { key: selected.line.key, name: selected.name, index: selectedIndex }}
          onOpenChange={closing('discount')}
          onApply={(lineKey, discount) => {
            if (lineKey === null) cart.update({ invoiceDiscount: discount });
            else cart.updateLine(lineKey, { discount });
          }}
        />
      ) : null}
      {dialog?.kind === 'held' ? (
        <HeldSalesDialog user={user} onOpenChange={closing('held')} onRecall={held.recall} onChanged={opening.reloadCounts} />
      ) : null}
      {dialog?.kind === 'recent' ? (
        <RecentSalesDialog
          onOpenChange={closing('recent')}
          onReprint={(sale, format) => void flow.reprint(sale.id, sale.invoiceNo, format)}
          onReturn={(sale) => setDialog({ kind: 'return', invoiceNo: sale.invoiceNo })}
        />
      ) : null}
      {dialog?.kind === 'return' ? <ReturnDialog invoiceNo={dialog.invoiceNo} onOpenChange={closing('return')} /> : null}
      {dialog?.kind === 'customer' ? (
        <DialogPanel open onOpenChange={closing('customer')} title={t('customers.picker.title')} className="max-w-[520px]">
          <CustomerPicker
            onPick={(picked) => {
              cartCustomer.show(picked);
              cart.update({ customerId: picked.id });
              closing('customer')(false);
            }}
          />
        </DialogPanel>
      ) : null}
      {dialog?.kind === 'clock' ? <ClockDialog onOpenChange={closing('clock')} /> : null}
      {dialog?.kind === 'substitutes' ? (
        <SubstitutesDialog product={dialog.product} onOpenChange={closing('substitutes')} onAdd={putInCart} onMissedSale={(product) => setDialog({ kind: 'missed', product })} />
      ) : null}
      {dialog?.kind === 'unknownCode' ? (
        <UnknownBarcodeDialog code={dialog.code} onOpenChange={closing('unknownCode')} onAdd={(product, unitId) => void addProduct(product, unitId)} />
      ) : null}
      {dialog?.kind === 'missed' ? <MissedSaleDialog text={dialog.text} product={dialog.product ?? null} onOpenChange={closing('missed')} /> : null}
      {dialog?.kind === 'quickReceive' ? (
        <QuickReceiveDialog
          product={dialog.product}
          onOpenChange={closing('quickReceive')}
          onReceived={() => {
            // Its stock changed: the record is fetched again and the cart priced again.
            known.forget(dialog.product.productId);
            cart.reprice();
          }}
        />
      ) : null}
    </div>
  );
}
