// Core tables: the store's settings row, its users, payment accounts and PCs, the local
// key-value settings, document counters and the audit log.
import { sql } from 'drizzle-orm';
import { check, integer, primaryKey, sqliteTable, text, uniqueIndex, index } from 'drizzle-orm/sqlite-core';

import { businessKey, flag, lifeTimes, optionalText, valueList } from '../columns';
import { DEVICE_KINDS, PAYMENT_ACCOUNT_TYPES, THEME_IDS, USER_ROLES } from '../enums';

export const store = sqliteTable(
  'store',
  {
    ...businessKey(),
    // The pharmacy's name and its drug sale licence number, printed on receipts and reports.
    storeName: optionalText('store_name'),
    drugLicenseNo: optionalText('drug_license_no'),
    address: optionalText('address'),
    phone: optionalText('phone'),
    ntn: optionalText('ntn'),
    strn: optionalText('strn'),
    logo: text('logo'),
    brandColor: text('brand_color').notNull().default('#0a0a0a'),
    receiptFooter: optionalText('receipt_footer'),
    expiryAlertDays: integer('expiry_alert_days').notNull().default(90),
    defaultTaxBps: integer('default_tax_bps').notNull().default(0),
    invoicePrefix: text('invoice_prefix').notNull().default('INV'),
    autoLockMinutes: integer('auto_lock_minutes').notNull().default(5),
    allowQuickReceive: flag('allow_quick_receive', true),
    // The database keeps no CHECK on the theme: only the page holds the list.
    theme: text('theme', { enum: THEME_IDS }).notNull().default('graphite'),
    useShifts: flag('use_shifts', true),
    stripFirst: flag('strip_first', false),
    roundTotals: flag('round_totals', false),
    printerName: optionalText('printer_name'),
    paperWidth: integer('paper_width').notNull().default(80),
    cashDrawer: flag('cash_drawer', false),
    autoPrint: flag('auto_print', true),
    setupCompletedAt: integer('setup_completed_at'),
    fiscalAuthority: text('fiscal_authority'),
    fiscalGoLiveAt: integer('fiscal_go_live_at'),
    fiscalPrintWaitS: integer('fiscal_print_wait_s').notNull().default(3),
    fiscalServiceFee: flag('fiscal_service_fee', false),
    ...lifeTimes(),
  },
  (t) => [check('store_fiscal_print_wait_ck', sql`${t.fiscalPrintWaitS} BETWEEN 3 AND 10`)],
);

export const users = sqliteTable(
  'users',
  {
    ...businessKey(),
    name: text('name').notNull(),
    username: text('username').notNull(),
    passwordHash: text('password_hash').notNull(),
    pinHash: text('pin_hash').notNull(),
    role: text('role', { enum: USER_ROLES }).notNull(),
    maxDiscountBps: integer('max_discount_bps').notNull().default(0),
    canTransfers: flag('can_transfers', false),
    autoLockMinutes: integer('auto_lock_minutes'),
    theme: text('theme'),
    isActive: flag('is_active', true),
    lastLoginAt: integer('last_login_at'),
    ...lifeTimes(),
  },
  (t) => [
    check('users_role_ck', sql`${t.role} IN (${valueList(USER_ROLES)})`),
    // Retired users keep their name: a username is never handed out twice in a store.
    uniqueIndex('users_store_username_uq').on(t.storeId, t.username),
  ],
);

export const paymentAccounts = sqliteTable(
  'payment_accounts',
  {
    ...businessKey(),
    name: text('name').notNull(),
    type: text('type', { enum: PAYMENT_ACCOUNT_TYPES }).notNull(),
    accountTitle: optionalText('account_title'),
    accountNo: optionalText('account_no'),
    requireReference: flag('require_reference', false),
    showOnReceipt: flag('show_on_receipt', false),
    isActive: flag('is_active', true),
    sortOrder: integer('sort_order').notNull().default(0),
    isSystem: flag('is_system', false),
    ...lifeTimes(),
  },
  (t) => [check('payment_accounts_type_ck', sql`${t.type} IN (${valueList(PAYMENT_ACCOUNT_TYPES)})`)],
);

export const devices = sqliteTable(
  'devices',
  {
    ...businessKey(),
    name: text('name').notNull(),
    kind: text('kind', { enum: DEVICE_KINDS }).notNull(),
    machineId: optionalText('machine_id'),
    printerName: optionalText('printer_name'),
    paperWidth: integer('paper_width').notNull().default(80),
    cashDrawer: flag('cash_drawer', false),
    autoPrint: flag('auto_print', true),
    billOnly: flag('bill_only', false),
    assignedUserId: text('assigned_user_id'),
    appVersion: optionalText('app_version'),
    fiscalPosId: optionalText('fiscal_pos_id'),
    ...lifeTimes(),
  },
  (t) => [
    check('devices_kind_ck', sql`${t.kind} IN (${valueList(DEVICE_KINDS)})`),
    check('devices_paper_width_ck', sql`${t.paperWidth} IN (80, 58)`),
    uniqueIndex('devices_one_main_uq')
      .on(t.storeId)
      .where(sql`${t.kind} = 'main' AND ${t.deletedAt} IS NULL`),
    uniqueIndex('devices_store_name_uq').on(t.storeId, t.name).where(sql`${t.deletedAt} IS NULL`),
  ],
);

export const appMeta = sqliteTable('app_meta', {
  key: text('key').primaryKey(),
  value: text('value').notNull(),
});

export const sequences = sqliteTable(
  'sequences',
  {
    name: text('name').notNull(),
    year: integer('year').notNull(),
    nextValue: integer('next_value').notNull(),
  },
  (t) => [primaryKey({ columns: [t.name, t.year] })],
);

export const auditLog = sqliteTable(
  'audit_log',
  {
    ...businessKey(),
    userId: text('user_id'),
    approvedBy: text('approved_by'),
    action: text('action').notNull(),
    entity: text('entity'),
    entityId: text('entity_id'),
    details: text('details').notNull().default('{}'),
    deviceId: text('device_id'),
    createdAt: integer('created_at').notNull(),
  },
  (t) => [index('audit_log_created_idx').on(t.createdAt)],
);
