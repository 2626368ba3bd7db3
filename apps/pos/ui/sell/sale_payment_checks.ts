// How a sale is paid, checked before anything is written: the payments and the credit cover the
// total exactly, credit goes only to an active customer of this store, a bill-only counter
// takes no money but cash, and each payment names an active account, its transaction ID where
// the account wants one, and enough cash. The device and the accounts are read here, at the
// moment of the sale, never from what the screen loaded earlier.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, readAhead, type DomainContext } from '../data';
import { customers, paymentAccounts } from '../data/schema';
import { readThisDevice } from '../devices';
import type { Quote } from './quote';
import type { ValidSaleInput } from './sale_input';

/** A payment as the sale stores it. */
export interface CheckedPayment {
  accountId: string;
  amount: number;
  received: number;
  /** received − amount; only cash gives change. */
  change: number;
  referenceNo: string;
}

type PaidSale = Pick<ValidSaleInput, 'payments' | 'creditAmount'>;
type PaymentAccountRow = Pick<typeof paymentAccounts.$inferSelect, 'id' | 'name' | 'type' | 'isActive' | 'requireReference'>;

const refuse = (message: string, details?: Record<string, unknown>) => new DomainError(DomainErrorCode.VALIDATION, message, details);
const rupees = (paisa: number) => paisa / 100;

type CustomerRow = { name: string; isActive: boolean } | undefined;

async function readCustomer(ctx: DomainContext, customerId: string | null): Promise<CustomerRow> {
  if (customerId === null) return undefined;
  return ctx.db
    .select({ name: customers.name, isActive: customers.isActive })
    .from(customers)
    .where(and(eq(customers.id, customerId), eq(customers.storeId, ctx.storeId), isNull(customers.deletedAt)))
    .get();
}

function checkCustomer(customerId: string | null, customer: CustomerRow, creditAmount: number): void {
  if (customerId !== null && customer === undefined) throw refuse('Customer not found');
  if (creditAmount > 0) {
    // The credit limit is the screen's warning, not a refusal.
    if (customer === undefined) throw refuse('Choose a customer to sell on credit');
    if (!customer.isActive) throw refuse(`${customer.name}'s account is inactive`);
  }
}

async function readNamedAccounts(ctx: DomainContext, ids: readonly string[]): Promise<Map<string, PaymentAccountRow>> {
  if (ids.length === 0) return new Map();
  const rows = await ctx.db
    .select({
      id: paymentAccounts.id,
      name: paymentAccounts.name,
      type: paymentAccounts.type,
      isActive: paymentAccounts.isActive,
      requireReference: paymentAccounts.requireReference,
    })
    .from(paymentAccounts)
    .where(and(eq(paymentAccounts.storeId, ctx.storeId), inArray(paymentAccounts.id, [...ids]), isNull(paymentAccounts.deletedAt)))
    .all();
  return new Map(rows.map((row) => [row.id, row]));
}

/** A bill-only counter prints the bill; credit and non-cash money are taken at the cashier desk. */
async function checkBillOnly(ctx: DomainContext, sale: PaidSale, accounts: Map<string, PaymentAccountRow>): Promise<void> {
  // An unknown account is left to the payment check, which names the fault.
  const nonCash = sale.payments.some((p) => {
    const type = accounts.get(p.accountId)?.type;
    return type !== undefined && type !== 'cash';
  });
  if (sale.creditAmount === 0 && !nonCash) return;
  if ((await readThisDevice(ctx))?.billOnly === true) {
    throw refuse('This counter only makes bills; the payment is taken at the cashier desk');
  }
}

function checkPayment(payment: PaidSale['payments'][number], account: PaymentAccountRow | undefined): CheckedPayment {
  if (account === undefined || !account.isActive) throw refuse('Choose an active payment account');
  if (account.requireReference && payment.referenceNo === '') {
    throw refuse(`Enter the ${account.name} transaction ID`, { fieldErrors: { referenceNo: ['Enter the transaction ID'] } });
  }
  // Only a cash drawer hands money back: any other account takes exactly the amount.
  const received = account.type === 'cash' ? (payment.received ?? payment.amount) : payment.amount;
  if (received < payment.amount) throw refuse(`Cash received is less than Rs ${rupees(payment.amount)}`);
  return { accountId: account.id, amount: payment.amount, received, change: received - payment.amount, referenceNo: payment.referenceNo };
}

/** The reads the payment check makes, sent ahead (`startSalePaymentReads`), their answers taken in the check's order. */
export interface SalePaymentReads {
  /** The sale's customer, read for this id: the quote carries the cart's customer. */
  customerId: string | null;
  customer: () => Promise<CustomerRow>;
  accounts: () => Promise<Map<string, PaymentAccountRow>>;
}

/** Sends the payment check's reads now: the cart's customer and the accounts the payments name. */
export function startSalePaymentReads(ctx: DomainContext, sale: PaidSale, customerId: string | null): SalePaymentReads {
  return {
    customerId,
    customer: readAhead(readCustomer(ctx, customerId)),
    accounts: readAhead(readNamedAccounts(ctx, [...new Set(sale.payments.map((p) => p.accountId))])),
  };
}

/** The payments as they will be stored, in the order given; VALIDATION at the first fault. */
export async function checkSalePayments(
  ctx: DomainContext,
  quote: Quote,
  sale: PaidSale,
  sent?: SalePaymentReads,
): Promise<CheckedPayment[]> {
  const paid = sale.payments.reduce((sum, p) => sum + p.amount, 0) + sale.creditAmount;
  if (paid !== quote.total) {
    throw refuse(`Payments add up to Rs ${rupees(paid)}, but the total is Rs ${rupees(quote.total)}`);
  }
  const reads = sent !== undefined && sent.customerId === quote.customerId ? sent : startSalePaymentReads(ctx, sale, quote.customerId);
  checkCustomer(quote.customerId, await reads.customer(), sale.creditAmount);
  const accounts = await reads.accounts();
  await checkBillOnly(ctx, sale, accounts);
  return sale.payments.map((payment) => checkPayment(payment, accounts.get(payment.accountId)));
}
