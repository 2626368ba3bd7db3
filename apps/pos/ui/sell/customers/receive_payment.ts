// Taking a payment against a customer's account. Every check runs before anything is written,
// in a fixed order, and each refusal writes nothing; then the payment, its ledger entry and the
// audit row go in one plan. The screen makes the payment's id once per attempt, so a retry after
// a lost answer is answered "already saved" instead of taking the money twice, even when two
// tries race past the first check: the id's primary key refuses the second.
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
import { customerLedger, customerPayments } from '../../data/schema';
import { activePaymentAccounts } from '../../backoffice';
import type { SessionUser } from '../../kit/store/session_user';
import { requireOpenShift } from '../shifts/require_open_shift';
import { CustomerPaymentInput } from './customer_input';
import { findCustomerPayment, getCustomer, type CustomerPayment } from './customer_reads';

function fieldRefusal(message: string, field: string, fieldMessage = message): DomainError {
  return new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { [field]: [fieldMessage] } });
}

function alreadySaved(paymentId: string, amount: number): DomainError {
  return new DomainError(DomainErrorCode.PAYMENT_ALREADY_SAVED, 'This payment was already saved', { paymentId, amount });
}

export async function receiveCustomerPayment(
  ctx: DomainContext,
  user: SessionUser,
  raw: CustomerPaymentInput,
): Promise<CustomerPayment> {
  assertPermission(user, 'receive_customer_payment');
  const input = validateInput(CustomerPaymentInput, raw);
  if (input.paymentId !== undefined) {
    const saved = await findCustomerPayment(ctx, input.paymentId);
    if (saved !== null) throw alreadySaved(input.paymentId, saved.amount);
  }

  const customer = await getCustomer(ctx, input.customerId);
  if (!customer.isActive) throw fieldRefusal('This customer is inactive', 'customerId');
  const account = (await activePaymentAccounts(ctx)).find((a) => a.id === input.paymentAccountId);
  if (account === undefined) throw fieldRefusal('Choose an active payment account', 'paymentAccountId');
  if (account.requireReference && input.referenceNo === '') {
    throw fieldRefusal(`${account.name} needs a transaction ID`, 'referenceNo', 'Enter the transaction ID');
  }
  const shift = await requireOpenShift(ctx, user.id, account.type === 'cash', 'Open a shift before taking cash');

  const now = ctx.clock.now();
  const at = contextAt(ctx, now);
  const id = input.paymentId ?? ctx.ids.newId();
  const steps = [
    queryStep(
      ctx.db.insert(customerPayments).values({
        id,
        storeId: ctx.storeId,
        customerId: customer.id,
        paymentAccountId: account.id,
        amount: input.amount,
        referenceNo: input.referenceNo,
        shiftId: shift?.id ?? null,
        userId: user.id,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    queryStep(
      ctx.db.insert(customerLedger).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        customerId: customer.id,
        // Negative: it pays the account down, and may take it below 0.
        amount: -input.amount,
        type: 'payment',
        refType: 'customer_payment',
        refId: id,
        userId: user.id,
        createdAt: now,
      }),
    ),
    auditStep(at, {
      userId: user.id,
      action: 'customers.payment_received',
      entity: 'customer_payments',
      entityId: id,
      details: { customerId: customer.id, amount: input.amount, accountId: account.id },
    }),
  ];
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : String(failure);
    // Another try of this same payment was saved between our check and our plan.
    if (input.paymentId !== undefined && text.includes('customer_payments.id')) {
      const saved = await findCustomerPayment(ctx, input.paymentId);
      throw alreadySaved(input.paymentId, saved?.amount ?? input.amount);
    }
    throw failure;
  }

  const saved = await findCustomerPayment(ctx, id);
  if (saved === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Payment not found');
  return saved;
}
