// Back-office tables: suppliers with their ledger and payments, purchase bills and returns to
// suppliers, expense categories and expenses, and the cash book's own entries.
import { sql } from 'drizzle-orm';
import { check, index, integer, sqliteTable, text, uniqueIndex } from 'drizzle-orm/sqlite-core';

import { businessKey, lifeTimes, optionalText, valueList } from '../columns';
import { CASH_ENTRY_TYPES, PURCHASE_RETURN_REASONS, PURCHASE_STATUSES, SUPPLIER_LEDGER_TYPES } from '../enums';

export const suppliers = sqliteTable('suppliers', {
  ...businessKey(),
  name: text('name').notNull(),
  phone: optionalText('phone'),
  address: optionalText('address'),
  ntn: optionalText('ntn'),
  ...lifeTimes(),
});

export const purchases = sqliteTable(
  'purchases',
  {
    ...businessKey(),
    supplierId: text('supplier_id').notNull(),
    supplierInvoiceNo: optionalText('supplier_invoice_no'),
    invoiceDate: integer('invoice_date').notNull(),
    status: text('status', { enum: PURCHASE_STATUSES }).notNull().default('draft'),
    subtotal: integer('subtotal').notNull().default(0),
    discount: integer('discount').notNull().default(0),
    tax: integer('tax').notNull().default(0),
    total: integer('total').notNull().default(0),
    paid: integer('paid').notNull().default(0),
    ...lifeTimes(),
  },
  (t) => [
    check('purchases_status_ck', sql`${t.status} IN (${valueList(PURCHASE_STATUSES)})`),
    index('purchases_supplier_idx').on(t.supplierId, t.createdAt),
  ],
);

export const purchaseLines = sqliteTable(
  'purchase_lines',
  {
    ...businessKey(),
    purchaseId: text('purchase_id').notNull(),
    productId: text('product_id').notNull(),
    unitId: text('unit_id').notNull(),
    batchNo: text('batch_no').notNull(),
    expiry: integer('expiry').notNull(),
    qty: integer('qty').notNull(),
    bonusQty: integer('bonus_qty').notNull().default(0),
    tradePrice: integer('trade_price').notNull(),
    discountBps: integer('discount_bps').notNull().default(0),
    tax: integer('tax').notNull().default(0),
    mrp: integer('mrp').notNull(),
    lineTotal: integer('line_total').notNull(),
    batchId: text('batch_id'),
    ...lifeTimes(),
  },
  (t) => [
    index('purchase_lines_batch_idx').on(t.batchId),
    index('purchase_lines_purchase_idx').on(t.purchaseId),
  ],
);

export const purchaseReturns = sqliteTable(
  'purchase_returns',
  {
    ...businessKey(),
    supplierId: text('supplier_id').notNull(),
    reason: text('reason', { enum: PURCHASE_RETURN_REASONS }).notNull(),
    ...lifeTimes(),
  },
  (t) => [check('purchase_returns_reason_ck', sql`${t.reason} IN (${valueList(PURCHASE_RETURN_REASONS)})`)],
);

// Limits on quantity and amount are insert triggers: no CHECK is added to a table later.
export const purchaseReturnLines = sqliteTable('purchase_return_lines', {
  ...businessKey(),
  purchaseReturnId: text('purchase_return_id').notNull(),
  batchId: text('batch_id').notNull(),
  qtyBase: integer('qty_base').notNull(),
  amount: integer('amount').notNull(),
  ...lifeTimes(),
});

export const supplierLedger = sqliteTable(
  'supplier_ledger',
  {
    ...businessKey(),
    supplierId: text('supplier_id').notNull(),
    amount: integer('amount').notNull(),
    type: text('type', { enum: SUPPLIER_LEDGER_TYPES }).notNull(),
    refType: text('ref_type'),
    refId: text('ref_id'),
    createdAt: integer('created_at').notNull(),
  },
  (t) => [
    check('supplier_ledger_type_ck', sql`${t.type} IN (${valueList(SUPPLIER_LEDGER_TYPES)})`),
    index('supplier_ledger_supplier_idx').on(t.supplierId, t.createdAt),
  ],
);

export const supplierPayments = sqliteTable('supplier_payments', {
  ...businessKey(),
  supplierId: text('supplier_id').notNull(),
  paymentAccountId: text('payment_account_id').notNull(),
  // Negative for money the supplier pays back; the range is an insert trigger.
  amount: integer('amount').notNull(),
  referenceNo: optionalText('reference_no'),
  ...lifeTimes(),
});

export const expenseCategories = sqliteTable(
  'expense_categories',
  { ...businessKey(), name: text('name').notNull(), ...lifeTimes() },
  (t) => [
    uniqueIndex('expense_categories_store_name_uq')
      .on(t.storeId, sql`lower(${t.name})`)
      .where(sql`${t.deletedAt} IS NULL`),
  ],
);

export const expenses = sqliteTable(
  'expenses',
  {
    ...businessKey(),
    expenseDate: integer('expense_date').notNull(),
    categoryId: text('category_id').notNull(),
    categoryName: text('category_name').notNull(),
    amount: integer('amount').notNull(),
    paymentAccountId: text('payment_account_id').notNull(),
    referenceNo: optionalText('reference_no'),
    note: optionalText('note'),
    shiftId: text('shift_id'),
    deviceId: text('device_id'),
    userId: text('user_id').notNull(),
    cancelledAt: integer('cancelled_at'),
    cancelledBy: text('cancelled_by'),
    cancelReason: text('cancel_reason'),
    ...lifeTimes(),
  },
  (t) => [
    check('expenses_amount_ck', sql`${t.amount} > 0 AND ${t.amount} % 100 = 0`),
    index('expenses_shift_idx').on(t.shiftId),
    index('expenses_store_date_idx').on(t.storeId, t.expenseDate),
  ],
);

export const cashEntries = sqliteTable(
  'cash_entries',
  {
    ...businessKey(),
    accountId: text('account_id').notNull(),
    type: text('type', { enum: CASH_ENTRY_TYPES }).notNull(),
    amount: integer('amount').notNull(),
    counted: integer('counted'),
    refId: text('ref_id'),
    note: optionalText('note'),
    userId: text('user_id').notNull(),
    deviceId: text('device_id'),
    createdAt: integer('created_at').notNull(),
  },
  (t) => [
    check('cash_entries_type_ck', sql`${t.type} IN (${valueList(CASH_ENTRY_TYPES)})`),
    check('cash_entries_amount_ck', sql`${t.amount} % 100 = 0`),
    check(
      'cash_entries_counted_ck',
      sql`${t.counted} IS NULL OR (${t.counted} >= 0 AND ${t.counted} % 100 = 0)`,
    ),
    index('cash_entries_account_idx').on(t.accountId, t.createdAt),
    index('cash_entries_store_created_idx').on(t.storeId, t.createdAt),
  ],
);
