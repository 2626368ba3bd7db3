// A customer's balance: nothing is stored, it is the sum of the customer's ledger entries, so
// it can never disagree with them. Above 0 the customer owes the shop. Lists use the same sum as
// an expression over their customer id column, so one page of 50 is still one query.
import type { SQL } from 'drizzle-orm';
import type { AnySQLiteColumn } from 'drizzle-orm/sqlite-core';

import type { DomainContext } from '../data';
import { customerLedger } from '../data/schema';
import { ledgerBalanceSql, ledgerSum, type LedgerColumns } from '../kit/ledger/ledger_balance';

/** The customer ledger's columns, as the shared ledger sums name them. */
export const CUSTOMER_LEDGER: LedgerColumns = {
  table: customerLedger,
  store: customerLedger.storeId,
  owner: customerLedger.customerId,
  amount: customerLedger.amount,
  refType: customerLedger.refType,
};

/** The balance (paisa, 0 without entries) of the customer whose id `customerId` holds, as SQL. */
export function customerBalanceSql(ctx: DomainContext, customerId: AnySQLiteColumn): SQL<number> {
  return ledgerBalanceSql(ctx, CUSTOMER_LEDGER, customerId);
}

/** Paisa; 0 for a customer without entries. */
export function customerBalance(ctx: DomainContext, customerId: string): Promise<number> {
  return ledgerSum(ctx, CUSTOMER_LEDGER, customerId);
}
