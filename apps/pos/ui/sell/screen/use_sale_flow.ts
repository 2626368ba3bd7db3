// Completing a sale from the selling screen, and what follows: the owner's approval of a large
// discount, the sale under the attempt's id, the finish (fiscal wait, receipt, print, banner),
// a sale whose answer was lost looked up until the main PC says, and the reprints. The attempt
// id is the sale's id for every try of the same cart, so a lost answer never makes two sales.
// A store that waits for no fiscal number has its receipt's reads sent as soon as the sale's
// plan is applied, beside the sale's own read back, so that they are answered while the screen
// clears the cart; the held count and the invoice hint are read once the banner is up.
import { useRef, useState } from 'react';
import { toast } from 'sonner';

import { auditAsSessionUser, isApprovalCancelled, useOwnerApproval } from '../../auth';
import { DomainErrorCode, errorMessage, isDomainError, isOutcomeUnknown, readAhead, type DomainContext } from '../../data';
import { readFiscalSettings, type FiscalSettings } from '../../fiscal';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useWatchPendingSale } from '../../kit/store/use_watch_pending_sale';
import { useLookup } from '../../kit/translate/use_lookup';
import { completeSale } from '../complete_sale';
import { withinDiscountLimit } from '../discounts';
import type { PaymentPlan } from '../payments/plan_payments';
import type { Quote } from '../quote';
import { buildSaleReceipt } from '../receipt/build_sale_receipt';
import { fiscalSandbox } from '../receipt/fiscal_connection';
import { printReceipt } from '../receipt/print_receipt';
import { printReceiptA4 } from '../receipt/print_receipt_a4';
import { receiptBrand } from '../receipt/receipt_brand';
import type { ReceiptData } from '../receipt/receipt_data';
import { findSaleById, type Sale } from '../sale_reads';
import { cartInput, type Cart } from './cart';
import { completionBlock } from './completion_block';
import type { PendingSale } from './counter_mirror';
import { bannerChange, type SaleBannerState } from './sale_banner';
import { waitForFiscalNumber } from './wait_for_fiscal_number';

export type ReprintFormat = 'escpos' | 'a4';

export interface SaleFlowInput {
  user: SessionUser;
  cart: Cart;
  quote: Quote | null;
  plan: PaymentPlan;
  counter: boolean;
  offline: boolean;
  /** A quantity field holds a text that is not its line's quantity. */
  quantityRefused: boolean;
  /** Why the latest pricing of the cart failed; null when it did not. */
  quoteError: unknown;
  billOnly: boolean;
  /** The autosave row the sale ends, as last learnt. */
  autosaveId: { readonly current: string | null };
  reprice(): void;
  openClockDialog(): void;
  /** The sale is saved: the screen starts a new cart. */
  onSaved(): void;
  /** The sale's banner is up. */
  onFinished(): void;
}

export interface SaleFlow {
  completing: boolean;
  pending: PendingSale | null;
  attemptedSaleId: string | null;
  waitingForFiscalNumber: boolean;
  banner: SaleBannerState | null;
  complete(): Promise<void>;
  /** Sets the attempt and the pending sale a restored or recalled cart carries. */
  adopt(attemptedSaleId: string | null, pending: PendingSale | null): void;
  closeBanner(): void;
  reprintLast(format: ReprintFormat): Promise<void>;
  reprint(saleId: string, invoiceNo: string, format: ReprintFormat): Promise<void>;
}

function failureCode(error: unknown): string | null {
  if (isDomainError(error)) return error.code;
  if (typeof error === 'object' && error !== null && 'code' in error) return String((error as { code: unknown }).code);
  return null;
}

async function duplicateReceipt(ctx: DomainContext, saleId: string): Promise<ReceiptData> {
  const fiscal = await readFiscalSettings(ctx);
  const sandbox = fiscal.authority === null ? false : await fiscalSandbox();
  return buildSaleReceipt(ctx, saleId, receiptBrand(), { duplicate: true, sandbox });
}

export function useSaleFlow(input: SaleFlowInput): SaleFlow {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const settings = useAppStore((s) => s.store);
  const [completing, setCompleting] = useState(false);
  const [pending, setPending] = useState<PendingSale | null>(null);
  const [attemptedSaleId, setAttemptedSaleId] = useState<string | null>(null);
  const [waitingForFiscalNumber, setWaiting] = useState(false);
  const [banner, setBanner] = useState<SaleBannerState | null>(null);
  // A second F9 can arrive before the completing state is drawn; it must not send the sale again.
  const underWay = useRef(false);

  /** The fiscal wait where the store reports to FBR, then the receipt. */
  const receiptAfterFiscalWait = async (ctx: DomainContext, sale: Sale, fiscalRead: () => Promise<FiscalSettings>): Promise<ReceiptData> => {
    let sandbox = false;
    try {
      const fiscal = await fiscalRead();
      if (fiscal.authority === 'fbr') {
        sandbox = await fiscalSandbox();
        setWaiting(true);
        await waitForFiscalNumber(ctx, 'sale', sale.id, fiscal.printWaitSeconds);
      }
    } catch {
      // The receipt prints without the number.
    } finally {
      setWaiting(false);
    }
    return buildSaleReceipt(ctx, sale.id, receiptBrand(), { sandbox, sale });
  };

  /**
   * `fiscalRead` answers the fiscal settings when the caller sent that read ahead; `receiptRead`
   * the receipt the caller started building as the sale was saved, or null where it waits for a
   * fiscal number.
   */
  const finish = async (
    sale: Sale,
    openDrawer: boolean,
    change: number | null,
    fiscalRead?: () => Promise<FiscalSettings>,
    receiptRead?: () => Promise<ReceiptData | null>,
  ) => {
    setAttemptedSaleId(null);
    setPending(null);
    input.onSaved();
    const ctx = requireDomainContext();
    let receipt: ReceiptData | null = null;
    let printFailed = false;
    try {
      receipt = (await receiptRead?.()) ?? (await receiptAfterFiscalWait(ctx, sale, fiscalRead ?? (() => readFiscalSettings(ctx))));
    } catch (error) {
      toast.error(t('sell.banner.receiptError', { invoice: sale.invoiceNo, error: errorMessage(error, t) }));
    }
    if (receipt !== null && settings !== null && settings.autoPrint && settings.printerName !== '') {
      printFailed = !(await printReceipt(receipt, settings, { openDrawer })).ok;
    }
    setBanner({ saleId: sale.id, invoiceNo: sale.invoiceNo, total: sale.total, change: bannerChange(change, receipt), receipt, printFailed });
    input.onFinished();
  };

  useWatchPendingSale<PendingSale, Sale>(
    pending,
    (item) => findSaleById(requireDomainContext(), item.saleId),
    (sale, item) => {
      toast.success(t('sell.pending.found', { invoice: sale.invoiceNo }));
      void finish(sale, item.openDrawer, null);
    },
    () => {
      setPending(null);
      toast(t('sell.pending.notFound'));
    },
  );

  const complete = async () => {
    const { user, cart, quote, plan, counter, offline, billOnly } = input;
    const block = completionBlock(quote, plan, {
      completing: completing || underWay.current,
      checking: pending !== null,
      offline,
      quantityRefused: input.quantityRefused,
      quoteError: input.quoteError,
    });
    if (block !== null) {
      if (block.kind === 'say') toast.error(t(block.key, block.values));
      else if (block.kind === 'failed') toast.error(errorMessage(block.error, t));
      return;
    }
    if (quote === null) return;
    underWay.current = true;
    setCompleting(true);
    const ctx = requireDomainContext();
    // What follows the sale needs the fiscal settings: their read goes out beside the sale's.
    const fiscalRead = readAhead(readFiscalSettings(ctx));
    // Without a fiscal number to wait for, the receipt needs only the saved sale: its reads go
    // out with the sale's read back, those of the cashier and the customer on the ids the sale
    // is saved with.
    let receiptRead: (() => Promise<ReceiptData | null>) | undefined;
    const startReceipt = (id: string, saleRead: Promise<Sale | null>) => {
      const options = { sandbox: false, sale: saleRead, expected: { cashierId: user.id, customerId: cart.customerId } };
      receiptRead = readAhead(
        fiscalRead().then(
          (fiscal) => (fiscal.authority === 'fbr' ? null : buildSaleReceipt(ctx, id, receiptBrand(), options)),
          () => null,
        ),
      );
    };
    const saleId = attemptedSaleId ?? ctx.ids.newId();
    setAttemptedSaleId(saleId);
    const paid = plan.rows.filter((row) => row.amount > 0);
    const payments = paid.map((row) => ({
      accountId: row.row.accountId,
      amount: row.amount,
      received: row.account?.type === 'cash' ? row.received : null,
      referenceNo: row.row.reference,
    }));
    const openDrawer = !billOnly && paid.some((row) => row.account?.type === 'cash');
    try {
      const approver =
        user.role !== 'owner' && !withinDiscountLimit(quote, user.maxDiscountBps)
          ? await requestApproval({ action: 'sales.discount_over_limit', details: { discount: quote.staffDiscount, total: quote.total } })
          : null;
      const saved = await completeSale(
        ctx,
        user,
        { cart: cartInput(cart), payments, creditAmount: plan.credit, heldCartId: input.autosaveId.current, saleId },
        approver,
        { onSaved: startReceipt },
      );
      await finish(saved.sale, openDrawer, saved.change, fiscalRead, receiptRead);
    } catch (error) {
      const code = failureCode(error);
      if (isApprovalCancelled(error)) return;
      if ((counter && isOutcomeUnknown(error)) || code === DomainErrorCode.SALE_ALREADY_SAVED) {
        setPending({ saleId, openDrawer });
      } else if (code === DomainErrorCode.CLOCK_CHANGED) {
        input.openClockDialog();
      } else if (code === DomainErrorCode.INSUFFICIENT_STOCK) {
        // The screen prices from the stock it read before; the refusal says that stock has
        // gone, so the cart is priced afresh before the cashier tries again.
        input.reprice();
        toast.error(counter ? t('sell.complete.stockChanged') : errorMessage(error, t));
      } else if (code === DomainErrorCode.SHIFT_ON_OTHER_DEVICE) {
        const name = isDomainError(error) ? String(error.details.deviceName ?? '') : '';
        toast.error(t('sell.complete.shiftElsewhere', { name }));
      } else {
        toast.error(errorMessage(error, t));
      }
    } finally {
      underWay.current = false;
      setCompleting(false);
    }
  };

  const reprint = async (saleId: string, invoiceNo: string, format: ReprintFormat, last = false) => {
    void auditAsSessionUser('sales.receipt_reprinted', { invoiceNo, format: format === 'a4' ? 'A4' : 'ESC/POS' });
    let receipt: ReceiptData;
    try {
      receipt = await duplicateReceipt(requireDomainContext(), saleId);
    } catch (error) {
      toast.error(errorMessage(error, t));
      return;
    }
    if (format === 'a4' || settings === null || settings.printerName === '') {
      try {
        await printReceiptA4(receipt);
      } catch (error) {
        toast.error(errorMessage(error, t));
      }
      return;
    }
    const printed = await printReceipt(receipt, settings);
    if (last) setBanner((shown) => (shown === null ? null : { ...shown, printFailed: !printed.ok }));
    if (!printed.ok) toast.error(t('sell.printFailed'));
  };

  return {
    completing,
    pending,
    attemptedSaleId,
    waitingForFiscalNumber,
    banner,
    complete,
    adopt: (attempt, pendingSale) => {
      setAttemptedSaleId(attempt);
      setPending(pendingSale);
    },
    closeBanner: () => setBanner(null),
    reprintLast: async (format) => {
      if (banner !== null) await reprint(banner.saleId, banner.invoiceNo, format, true);
    },
    reprint: (saleId, invoiceNo, format) => reprint(saleId, invoiceNo, format),
  };
}
