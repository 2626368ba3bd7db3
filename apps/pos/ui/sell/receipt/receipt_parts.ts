// The pieces of a sale's receipt worked out from rows already read: the counter's name, the
// lines as the customer bought them, the payments, the accounts to pay into and the fiscal
// block. Nothing here reads the database; buildSaleReceipt gathers the rows and calls these.
import { productLabel } from '../../kit/format/text';
import type { PaymentAccount } from '../../backoffice';
import type { FiscalSubmission } from '../../fiscal';
import type { SaleDetailLine, SaleDetailPayment } from '../sale_detail';
import {
  FISCAL_SERVICE_FEE_PAISA,
  type PayToAccount,
  type ReceiptFiscal,
  type ReceiptLine,
  type ReceiptPayment,
} from './receipt_data';

/**
 * The name of the PC that made the sale, or null: a shop with a single PC prints no counter.
 * `devices` must hold every row the store ever had, deleted ones too, so that a shop that once
 * had two PCs keeps naming them.
 */
export function counterNameOf(deviceId: string | null, devices: readonly { id: string; name: string }[]): string | null {
  if (deviceId === null || devices.length < 2) return null;
  return devices.find((d) => d.id === deviceId)?.name ?? null;
}

/**
 * One receipt line per cart line. A cart line sold from several batches is stored as one row per
 * batch under the same line group; the whole cart quantity sits on the first of them and the
 * others carry 0. Groups keep the order in which they first appear among the rows.
 */
export function receiptLines(rows: readonly SaleDetailLine[]): ReceiptLine[] {
  const groups = new Map<number, SaleDetailLine[]>();
  for (const row of rows) {
    const group = groups.get(row.lineGroup);
    if (group === undefined) groups.set(row.lineGroup, [row]);
    else group.push(row);
  }
  return Array.from(groups.values(), (group) => {
    const first = group[0];
    const sum = (pick: (row: SaleDetailLine) => number) => group.reduce((total, row) => total + pick(row), 0);
    return {
      name: productLabel(first.productName, first.strength),
      qtyText: first.qty > 0 ? `${first.qty} ${first.unitName}` : `${sum((r) => r.qtyBase)} ${first.baseUnitName}`,
      amount: sum((r) => r.amount),
      discount: sum((r) => r.discount),
      lineTotal: sum((r) => r.lineTotal),
    };
  });
}

/** The part put on the customer's account is the payment without an account. */
export function hasCreditPart(payments: readonly SaleDetailPayment[]): boolean {
  return payments.some((p) => p.paymentAccountId === null);
}

export function receiptPayments(payments: readonly SaleDetailPayment[]): ReceiptPayment[] {
  return payments.map((p) => ({
    label: p.accountName ?? 'Credit',
    amount: p.amount,
    received: p.received,
    change: p.change,
    // The column keeps "" for a payment without a reference.
    referenceNo: p.referenceNo === '' ? null : p.referenceNo,
  }));
}

/**
 * The accounts whose details the receipt prints so the customer knows where to send money:
 * those marked to be shown, in the store's order. A sale left partly on credit lists them all,
 * since the customer will pay later by any of them; otherwise only those the sale was paid by.
 */
export function payToAccounts(
  activeAccounts: readonly PaymentAccount[],
  payments: readonly SaleDetailPayment[],
): PayToAccount[] {
  const credit = hasCreditPart(payments);
  const used = new Set(payments.map((p) => p.paymentAccountId));
  return activeAccounts
    .filter((a) => a.showOnReceipt && (credit || used.has(a.id)))
    .map((a) => ({ name: a.name, title: a.accountTitle, accountNo: a.accountNo }));
}

/** What the store row says about reporting to a tax authority. */
export interface StoreFiscalFacts {
  fiscalAuthority: string | null;
  fiscalGoLiveAt: number | null;
  fiscalServiceFee: boolean;
}

/** A store reports once it names an authority or a go-live time; only then can a sale have a block. */
export function storeReports(store: StoreFiscalFacts): boolean {
  return store.fiscalAuthority !== null || store.fiscalGoLiveAt !== null;
}

/**
 * The fiscal block, or null when nothing fiscal is printed. Only an acceptance with both the
 * authority's number and its QR text can be printed as such; every other state prints as
 * pending, marked as a test when the caller's connection is the authority's sandbox.
 */
export function receiptFiscalBlock(
  store: StoreFiscalFacts,
  submission: FiscalSubmission | null,
  sandbox: boolean,
): ReceiptFiscal | null {
  if (!storeReports(store) || submission === null || submission.status === 'before_go_live') return null;
  const { status, fiscalInvoiceNo, qrPayload } = submission;
  if (status === 'accepted' && fiscalInvoiceNo && qrPayload) {
    return {
      status: 'accepted',
      invoiceNo: fiscalInvoiceNo,
      qrPayload,
      serviceFee: store.fiscalServiceFee ? FISCAL_SERVICE_FEE_PAISA : 0,
      sandbox: submission.testMode,
    };
  }
  return { status: 'pending', sandbox };
}
