// A saved sale read back as one receipt record, for the first print, a reprint and the A4 copy.
// Everything comes from the database as it stands, so a reprint shows the same lines, totals and
// payments as the first print, with the customer's balance and the fiscal state of now. Reads
// only. Throws "Sale not found" for an unknown sale and "Store settings are missing" without the
// store row; anything else that is missing leaves its part of the receipt empty.
import { eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { devices, store } from '../../data/schema';
import { activePaymentAccounts } from '../../backoffice';
import { readFiscalSubmission } from '../../fiscal';
import { loadSaleDetail, type SaleDetailHints } from '../sale_detail';
import type { Sale } from '../sale_reads';
import type { ReceiptBrand, ReceiptData } from './receipt_data';
import {
  counterNameOf,
  hasCreditPart,
  payToAccounts,
  receiptFiscalBlock,
  receiptLines,
  receiptPayments,
  storeReports,
} from './receipt_parts';

export interface SaleReceiptOptions {
  /** A reprint: the receipt says so. */
  duplicate?: boolean;
  /** The fiscal connection is the authority's sandbox; marks a pending block as a test. */
  sandbox?: boolean;
  /** The sale's row as its caller has just read it (the sale it saved), or its read under way: not read again. */
  sale?: Sale | Promise<Sale | null>;
  /** Whom the caller saved the sale for (loadSaleDetail's hint): their names are read with the lines. */
  expected?: SaleDetailHints['expected'];
}

function readStoreRow(ctx: DomainContext) {
  return ctx.db
    .select({
      address: store.address,
      phone: store.phone,
      ntn: store.ntn,
      strn: store.strn,
      logo: store.logo,
      receiptFooter: store.receiptFooter,
      fiscalAuthority: store.fiscalAuthority,
      fiscalGoLiveAt: store.fiscalGoLiveAt,
      fiscalServiceFee: store.fiscalServiceFee,
    })
    .from(store)
    .where(eq(store.storeId, ctx.storeId))
    .get();
}

/** Every PC the store ever had, retired ones too: whether the shop has more than one is what counts. */
function readStoreDevices(ctx: DomainContext): Promise<{ id: string; name: string }[]> {
  return ctx.db.select({ id: devices.id, name: devices.name }).from(devices).where(eq(devices.storeId, ctx.storeId)).all();
}

export async function buildSaleReceipt(
  ctx: DomainContext,
  saleId: string,
  brand: ReceiptBrand,
  options: SaleReceiptOptions = {},
): Promise<ReceiptData> {
  // None of these reads waits for another, except the submission, which only a reporting store
  // needs and which follows the store row while the sale is still loading.
  const storeRead = readStoreRow(ctx);
  const [detail, storeRow, accounts, storeDevices, submission] = await Promise.all([
    loadSaleDetail(ctx, saleId, { sale: options.sale, expected: options.expected }),
    storeRead,
    activePaymentAccounts(ctx),
    readStoreDevices(ctx),
    storeRead.then((row) => (row !== undefined && storeReports(row) ? readFiscalSubmission(ctx, 'sale', saleId) : null)),
  ]);
  if (storeRow === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Store settings are missing');

  const { sale, customer, payments } = detail;
  return {
    kind: 'sale',
    duplicate: options.duplicate ?? false,
    storeName: brand.storeName,
    drugLicenseNo: brand.drugLicenseNo,
    address: storeRow.address,
    phone: storeRow.phone,
    ntn: storeRow.ntn,
    strn: storeRow.strn,
    logo: storeRow.logo,
    footer: storeRow.receiptFooter,
    number: sale.invoiceNo,
    originalInvoiceNo: null,
    date: sale.createdAt,
    cashierName: detail.cashierName,
    counterName: counterNameOf(sale.deviceId, storeDevices),
    customerName: customer?.name ?? null,
    // The column keeps "" when no doctor was named.
    doctorName: sale.doctorName === '' ? null : sale.doctorName,
    lines: receiptLines(detail.lines),
    subtotal: sale.subtotal,
    discount: sale.discount,
    tax: sale.tax,
    total: sale.total,
    payments: receiptPayments(payments),
    payTo: payToAccounts(accounts, payments),
    customerBalance: hasCreditPart(payments) && customer !== null ? customer.balance : null,
    vendorCredit: brand.vendorCredit,
    fiscal: receiptFiscalBlock(storeRow, submission, options.sandbox ?? false),
  };
}
