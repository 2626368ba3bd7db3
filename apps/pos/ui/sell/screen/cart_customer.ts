// The cart's customer as the payments panel shows it: name, phone, credit limit and what they
// owe now. Read again whenever the cart's customer changes.
import { and, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { customers } from '../../data/schema';
import { customerBalance } from '../customer_balance';
import type { PaymentsCustomer } from '../payments/payments_customer';

/** null for a customer that is gone. */
export async function readCartCustomer(ctx: DomainContext, customerId: string): Promise<PaymentsCustomer | null> {
  const [row, balance] = await Promise.all([
    ctx.db
      .select({ name: customers.name, phone: customers.phone, creditLimit: customers.creditLimit })
      .from(customers)
      .where(and(eq(customers.storeId, ctx.storeId), eq(customers.id, customerId), isNull(customers.deletedAt)))
      .get(),
    customerBalance(ctx, customerId),
  ]);
  return row === undefined ? null : { ...row, balance };
}
