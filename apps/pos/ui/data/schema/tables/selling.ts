// Selling tables: bills with their lines and payments, customer returns, customers with their
// ledger and payments, cashier shifts, held carts and missed sales. Most money columns hold
// whole rupees (multiples of 100 paisa); the included tax and the shift closing figures do not.
import { sql } from 'drizzle-orm';
import { check, index, integer, sqliteTable, text, uniqueIndex } from 'drizzle-orm/sqlite-core';

import { businessKey, flag, lifeTimes, optionalText, valueList } from '../columns';
import { CUSTOMER_LEDGER_TYPES } from '../enums';

export const sales = sqliteTable(
  'sales',
  {
    ...businessKey(),
    invoiceNo: text('invoice_no').notNull(),
    customerId: text('customer_id'),
    cashierId: text('cashier_id').notNull(),
    shiftId: text('shift_id'),
    doctorName: optionalText('doctor_name'),
    subtotal: integer('subtotal').notNull(),
    discount: integer('discount').notNull().default(0),
    tax: integer('tax').notNull().default(0),
    total: integer('total').notNull(),
    approvedBy: text('approved_by'),
    fbrStatus: text('fbr_status'),
    fbrInvoiceNo: text('fbr_invoice_no'),
    deviceId: text('device_id'),
    ...lifeTimes(),
  },
  (t) => [
    check(
      'sales_whole_rupees_ck',
      sql`${t.subtotal} % 100 = 0 AND ${t.discount} % 100 = 0 AND ${t.total} % 100 = 0`,
    ),
    check('sales_total_ck', sql`${t.total} = ${t.subtotal} - ${t.discount} AND ${t.total} >= 0`),
    index('sales_created_idx').on(t.createdAt),
    index('sales_customer_idx').on(t.customerId),
    index('sales_shift_idx').on(t.shiftId),
    index('sales_store_created_idx').on(t.storeId, t.createdAt, t.id),
    index('sales_store_device_created_idx').on(t.storeId, t.deviceId, t.createdAt),
    uniqueIndex('sales_store_invoice_uq').on(t.storeId, t.invoiceNo),
  ],
);

export const saleLines = sqliteTable(
  'sale_lines',
  {
    ...businessKey(),
    saleId: text('sale_id').notNull(),
    lineGroup: integer('line_group').notNull(),
    productId: text('product_id').notNull(),
    batchId: text('batch_id').notNull(),
    unitId: text('unit_id').notNull(),
    qty: integer('qty').notNull(),
    qtyBase: integer('qty_base').notNull(),
    packPrice: integer('pack_price').notNull(),
    amount: integer('amount').notNull(),
    discount: integer('discount').notNull().default(0),
    tax: integer('tax').notNull().default(0),
    taxBps: integer('tax_bps'),
    lineTotal: integer('line_total').notNull(),
    unitCostBase: integer('unit_cost_base').notNull(),
    ...lifeTimes(),
  },
  (t) => [
    check(
      'sale_lines_whole_rupees_ck',
      sql`${t.amount} % 100 = 0 AND ${t.discount} % 100 = 0 AND ${t.lineTotal} % 100 = 0`,
    ),
    check('sale_lines_qty_ck', sql`${t.qtyBase} > 0`),
    index('sale_lines_product_idx').on(t.productId),
    index('sale_lines_sale_idx').on(t.saleId),
  ],
);

export const salePayments = sqliteTable(
  'sale_payments',
  {
    ...businessKey(),
    saleId: text('sale_id').notNull(),
    paymentAccountId: text('payment_account_id'),
    amount: integer('amount').notNull(),
    received: integer('received').notNull().default(0),
    change: integer('change').notNull().default(0),
    referenceNo: optionalText('reference_no'),
    ...lifeTimes(),
  },
  (t) => [
    check(
      'sale_payments_whole_rupees_ck',
      sql`${t.amount} > 0 AND ${t.amount} % 100 = 0 AND ${t.received} % 100 = 0 AND ${t.change} % 100 = 0 AND ${t.change} >= 0`,
    ),
    index('sale_payments_sale_idx').on(t.saleId),
  ],
);

export const saleReturns = sqliteTable(
  'sale_returns',
  {
    ...businessKey(),
    returnNo: text('return_no').notNull(),
    saleId: text('sale_id').notNull(),
    customerId: text('customer_id'),
    refundAccountId: text('refund_account_id'),
    amount: integer('amount').notNull(),
    reason: optionalText('reason'),
    userId: text('user_id').notNull(),
    approvedBy: text('approved_by').notNull(),
    shiftId: text('shift_id'),
    deviceId: text('device_id'),
    fbrStatus: text('fbr_status'),
    fbrInvoiceNo: text('fbr_invoice_no'),
    ...lifeTimes(),
  },
  (t) => [
    check('sale_returns_amount_ck', sql`${t.amount} >= 0 AND ${t.amount} % 100 = 0`),
    index('sale_returns_created_idx').on(t.createdAt),
    index('sale_returns_sale_idx').on(t.saleId),
    uniqueIndex('sale_returns_store_no_uq').on(t.storeId, t.returnNo),
  ],
);

export const saleReturnLines = sqliteTable(
  'sale_return_lines',
  {
    ...businessKey(),
    saleReturnId: text('sale_return_id').notNull(),
    saleLineId: text('sale_line_id').notNull(),
    batchId: text('batch_id').notNull(),
    qtyBase: integer('qty_base').notNull(),
    amount: integer('amount').notNull(),
    restock: flag('restock', true),
    ...lifeTimes(),
  },
  (t) => [
    check('sale_return_lines_ck', sql`${t.qtyBase} > 0 AND ${t.amount} >= 0 AND ${t.amount} % 100 = 0`),
    index('sale_return_lines_line_idx').on(t.saleLineId),
  ],
);

export const customers = sqliteTable(
  'customers',
  {
    ...businessKey(),
    name: text('name').notNull(),
    phone: optionalText('phone'),
    creditLimit: integer('credit_limit').notNull().default(0),
    notes: optionalText('notes'),
    isActive: flag('is_active', true),
    ...lifeTimes(),
  },
  (t) => [
    check('customers_credit_limit_ck', sql`${t.creditLimit} >= 0 AND ${t.creditLimit} % 100 = 0`),
    index('customers_name_idx').on(t.name),
  ],
);

export const customerLedger = sqliteTable(
  'customer_ledger',
  {
    ...businessKey(),
    customerId: text('customer_id').notNull(),
    amount: integer('amount').notNull(),
    type: text('type', { enum: CUSTOMER_LEDGER_TYPES }).notNull(),
    refType: text('ref_type'),
    refId: text('ref_id'),
    userId: text('user_id'),
    createdAt: integer('created_at').notNull(),
  },
  (t) => [
    check('customer_ledger_type_ck', sql`${t.type} IN (${valueList(CUSTOMER_LEDGER_TYPES)})`),
    check('customer_ledger_amount_ck', sql`${t.amount} % 100 = 0`),
    index('customer_ledger_customer_idx').on(t.customerId, t.createdAt),
  ],
);

export const customerPayments = sqliteTable(
  'customer_payments',
  {
    ...businessKey(),
    customerId: text('customer_id').notNull(),
    paymentAccountId: text('payment_account_id').notNull(),
    amount: integer('amount').notNull(),
    referenceNo: optionalText('reference_no'),
    shiftId: text('shift_id'),
    userId: text('user_id').notNull(),
    deviceId: text('device_id'),
    ...lifeTimes(),
  },
  (t) => [
    check('customer_payments_amount_ck', sql`${t.amount} > 0 AND ${t.amount} % 100 = 0`),
    index('customer_payments_shift_idx').on(t.shiftId),
  ],
);

export const shifts = sqliteTable(
  'shifts',
  {
    ...businessKey(),
    userId: text('user_id').notNull(),
    openedAt: integer('opened_at').notNull(),
    openingCash: integer('opening_cash').notNull(),
    closedAt: integer('closed_at'),
    expectedCash: integer('expected_cash'),
    countedCash: integer('counted_cash'),
    difference: integer('difference'),
    notes: optionalText('notes'),
    deviceId: text('device_id'),
    ...lifeTimes(),
  },
  (t) => [
    check('shifts_opening_cash_ck', sql`${t.openingCash} >= 0 AND ${t.openingCash} % 100 = 0`),
    uniqueIndex('shifts_one_open_per_user_uq').on(t.storeId, t.userId).where(sql`${t.closedAt} IS NULL`),
    index('shifts_opened_idx').on(t.openedAt),
  ],
);

export const heldCarts = sqliteTable(
  'held_carts',
  {
    ...businessKey(),
    cashierId: text('cashier_id').notNull(),
    label: optionalText('label'),
    payload: text('payload').notNull(),
    isAutosave: flag('is_autosave', false),
    deviceId: text('device_id'),
    ...lifeTimes(),
  },
  (t) => [
    // A NULL device_id counts as distinct, so PCs without a device row never collide.
    uniqueIndex('held_carts_one_autosave_uq')
      .on(t.storeId, t.cashierId, t.deviceId)
      .where(sql`${t.isAutosave} = 1 AND ${t.deletedAt} IS NULL`),
  ],
);

export const missedSales = sqliteTable(
  'missed_sales',
  {
    ...businessKey(),
    productId: text('product_id'),
    name: text('name').notNull(),
    qty: integer('qty').notNull().default(1),
    unitName: optionalText('unit_name'),
    qtyBase: integer('qty_base').notNull().default(1),
    note: optionalText('note'),
    userId: text('user_id').notNull(),
    deviceId: text('device_id'),
    ...lifeTimes(),
  },
  (t) => [
    check('missed_sales_qty_ck', sql`${t.qty} > 0 AND ${t.qtyBase} > 0`),
    index('missed_sales_product_idx').on(t.productId),
    index('missed_sales_store_date_idx').on(t.storeId, t.createdAt),
  ],
);
