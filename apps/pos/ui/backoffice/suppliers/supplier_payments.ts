// Money between the store and a supplier: a payment to the supplier, or money the supplier pays
// back after returns or claims. Every check runs before anything is written; then the payment
// row, its ledger entry (of the opposite sign: paying lowers what the store owes) and the audit
// row go in one plan at one moment. Paying has no upper bound, as a store may pay ahead; money
// received is bounded by what the supplier owes, read before the plan, so two receipts saved
// at the same moment could together pass it.
import { eq } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { supplierLedger, supplierPayments } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { SupplierPaymentInput } from './supplier_input';
import { loadSupplier, supplierBalance } from './supplier_reads';

export type SupplierPayment = typeof supplierPayments.$inferSelect;
export type SupplierPaymentMode = 'pay' | 'receive';
type ValidPayment = ReturnType<typeof SupplierPaymentInput.parse>;

const wholeRupees = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

function refusal(message: string, field: string, fieldMessage = message): DomainError {
  return new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { [field]: [fieldMessage] } });
}

/** Records a validated payment ("pay") or money received ("receive") from the actor. */
export async function recordSupplierPayment(
  ctx: DomainContext,
  actor: SessionUser,
  input: ValidPayment,
  mode: SupplierPaymentMode,
): Promise<SupplierPayment> {
  const supplier = await loadSupplier(ctx, input.supplierId);
  if (mode === 'receive') {
    const owed = -(await supplierBalance(ctx, supplier.id));
    if (owed <= 0) throw refusal('This supplier does not owe you any money', 'amount');
    if (input.amount > owed) throw refusal(`The supplier owes you only Rs ${wholeRupees.format(Math.floor((owed + 50) / 100))}`, 'amount');
  }
  const account = (await activePaymentAccounts(ctx)).find((a) => a.id === input.paymentAccountId);
  if (account === undefined) throw refusal('Choose an active payment account', 'paymentAccountId');
  if (account.requireReference && input.referenceNo === '') {
    throw refusal(`${account.name} needs a transaction ID`, 'referenceNo', 'Enter the transaction ID');
  }

  const now = ctx.clock.now();
  const at = contextAt(ctx, now);
  const id = ctx.ids.newId();
  const paying = mode === 'pay';
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(supplierPayments).values({
        id,
        storeId: ctx.storeId,
        supplierId: supplier.id,
        paymentAccountId: account.id,
        // What leaves the account: money received enters it, so it is negative.
        amount: paying ? input.amount : -input.amount,
        referenceNo: input.referenceNo,
        createdAt: now,
        updatedAt: now,
      }),
      1,
    ),
    queryStep(
      ctx.db.insert(supplierLedger).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        supplierId: supplier.id,
        amount: paying ? -input.amount : input.amount,
        type: 'payment',
        refType: paying ? 'supplier_payment' : 'supplier_refund',
        refId: id,
        createdAt: now,
      }),
      1,
    ),
    auditStep(at, {
      userId: actor.id,
      action: paying ? 'purchasing.payment_recorded' : 'purchasing.refund_received',
      entity: 'supplier_payments',
      entityId: id,
      details: { supplierId: supplier.id, amount: input.amount, paymentAccountId: account.id },
    }),
  ]);
  const saved = await ctx.db.select().from(supplierPayments).where(eq(supplierPayments.id, id)).get();
  if (saved === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Payment not found');
  return saved;
}

export async function paySupplier(ctx: DomainContext, actor: SessionUser, raw: SupplierPaymentInput): Promise<SupplierPayment> {
  assertPermission(actor, 'manage_purchases');
  return recordSupplierPayment(ctx, actor, validateInput(SupplierPaymentInput, raw), 'pay');
}

export async function receiveSupplierRefund(ctx: DomainContext, actor: SessionUser, raw: SupplierPaymentInput): Promise<SupplierPayment> {
  assertPermission(actor, 'manage_purchases');
  return recordSupplierPayment(ctx, actor, validateInput(SupplierPaymentInput, raw), 'receive');
}
