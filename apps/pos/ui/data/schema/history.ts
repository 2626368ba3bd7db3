// How the store schema came to be: the migration names in order, which migration created (or
// rebuilt) each table and added each later column, and when each table joined or left the
// synced list. The sync-trigger generator replays this history, because every generated
// migration may name only the tables synced and the columns existing at that point: a trigger
// naming a column that does not exist yet breaks the next ALTER TABLE … RENAME of any table.

export const MIGRATIONS = [
  '0000_init',
  '0001_sync_triggers',
  '0002_catalog_inventory',
  '0003_stock_movement_triggers',
  '0004_sync_triggers',
  '0005_purchasing',
  '0006_sync_triggers',
  '0007_indexes',
  '0008_selling',
  '0009_sync_triggers',
  '0010_outbox_row_index',
  '0011_sales_list_index',
  '0012_devices',
  '0013_sync_triggers',
  '0014_transfers',
  '0015_sync_triggers',
  '0016_user_can_transfers',
  '0017_sync_triggers',
  '0018_incoming_transfers',
  '0019_transfer_register_attempt',
  '0020_sync_triggers',
  '0021_fiscal',
  '0022_sync_triggers',
  '0023_fiscal_test_mode',
  '0024_sync_triggers',
  '0025_expenses',
  '0026_sync_triggers',
  '0027_value_bounds',
  '0028_perf_indexes',
  '0029_audit_log_detach',
  '0030_sync_triggers',
  '0031_stock_movement_index_fix',
  '0032_shifts_optional_bill_only',
  '0033_sync_triggers',
  '0034_counter_cashier',
  '0035_sync_triggers',
  '0036_user_auto_lock',
  '0037_sync_triggers',
  '0038_themes',
  '0039_sync_triggers',
  '0040_strip_first_missed_sales',
  '0041_sync_triggers',
  '0042_cash_book',
  '0043_sync_triggers',
  '0044_supplier_refunds',
  '0045_product_lookup_indexes',
  '0046_round_totals',
  '0047_sync_triggers',
  '0048_stock_balance_guard',
  '0049_balance_read_indexes',
  '0050_product_search',
  '0051_product_stock_filter_index',
  '0052_name_search',
  '0053_missing_pct_indexes',
  '0054_audit_log_no_replace',
  '0055_outbox_counts',
  '0056_store_name_columns',
  '0057_sync_triggers',
  '0058_store_name_from_settings',
  '0059_product_stock',
  '0060_period_report_indexes',
  '0061_product_stock_reorder_level',
  '0062_product_names_by_id',
] as const;

export type MigrationName = (typeof MIGRATIONS)[number];

export interface TableHistory {
  createdBy: MigrationName;
  /** A migration that recreated the table; its column order is the physical order from then on. */
  rebuiltBy?: MigrationName;
  /** Columns that came after the table's creation, by SQL name. */
  added?: Record<string, MigrationName>;
}

/** Keyed by SQL table name; every table of the store schema has an entry. */
export const TABLE_HISTORY: Record<string, TableHistory> = {
  audit_log: { createdBy: '0000_init', added: { device_id: '0012_devices' } },
  payment_accounts: { createdBy: '0000_init' },
  store: {
    createdBy: '0000_init',
    rebuiltBy: '0021_fiscal',
    added: {
      printer_name: '0008_selling',
      paper_width: '0008_selling',
      cash_drawer: '0008_selling',
      auto_print: '0008_selling',
      fiscal_authority: '0021_fiscal',
      fiscal_go_live_at: '0021_fiscal',
      fiscal_print_wait_s: '0021_fiscal',
      fiscal_service_fee: '0021_fiscal',
      use_shifts: '0032_shifts_optional_bill_only',
      theme: '0038_themes',
      strip_first: '0040_strip_first_missed_sales',
      round_totals: '0046_round_totals',
      store_name: '0056_store_name_columns',
      drug_license_no: '0056_store_name_columns',
    },
  },
  app_meta: { createdBy: '0000_init' },
  outbox: { createdBy: '0000_init' },
  sequences: { createdBy: '0000_init' },
  users: {
    createdBy: '0000_init',
    added: {
      can_transfers: '0016_user_can_transfers',
      auto_lock_minutes: '0036_user_auto_lock',
      theme: '0038_themes',
    },
  },

  categories: { createdBy: '0002_catalog_inventory' },
  generics: { createdBy: '0002_catalog_inventory' },
  manufacturers: { createdBy: '0002_catalog_inventory' },
  product_barcodes: { createdBy: '0002_catalog_inventory' },
  product_generics: { createdBy: '0002_catalog_inventory' },
  product_units: { createdBy: '0002_catalog_inventory' },
  products: { createdBy: '0002_catalog_inventory', added: { pct_code: '0021_fiscal' } },
  batch_balances: { createdBy: '0002_catalog_inventory' },
  batches: { createdBy: '0002_catalog_inventory' },
  stock_movements: { createdBy: '0002_catalog_inventory', rebuiltBy: '0014_transfers' },

  purchase_lines: { createdBy: '0005_purchasing' },
  purchase_return_lines: { createdBy: '0005_purchasing' },
  purchase_returns: { createdBy: '0005_purchasing' },
  purchases: { createdBy: '0005_purchasing' },
  supplier_ledger: { createdBy: '0005_purchasing' },
  supplier_payments: { createdBy: '0005_purchasing' },
  suppliers: { createdBy: '0005_purchasing' },

  customer_ledger: { createdBy: '0008_selling' },
  customer_payments: { createdBy: '0008_selling', added: { device_id: '0012_devices' } },
  customers: { createdBy: '0008_selling' },
  held_carts: { createdBy: '0008_selling', added: { device_id: '0012_devices' } },
  sale_lines: { createdBy: '0008_selling', added: { tax_bps: '0021_fiscal' } },
  sale_payments: { createdBy: '0008_selling' },
  sale_return_lines: { createdBy: '0008_selling' },
  sale_returns: {
    createdBy: '0008_selling',
    added: { device_id: '0012_devices', fbr_status: '0021_fiscal', fbr_invoice_no: '0021_fiscal' },
  },
  sales: { createdBy: '0008_selling', added: { device_id: '0012_devices' } },
  shifts: { createdBy: '0008_selling', added: { device_id: '0012_devices' } },

  device_credentials: { createdBy: '0012_devices' },
  devices: {
    createdBy: '0012_devices',
    added: {
      fiscal_pos_id: '0021_fiscal',
      bill_only: '0032_shifts_optional_bill_only',
      assigned_user_id: '0034_counter_cashier',
    },
  },
  lan_applied_requests: { createdBy: '0012_devices' },

  stock_transfer_lines: { createdBy: '0014_transfers' },
  stock_transfer_receipt_lines: { createdBy: '0014_transfers' },
  stock_transfer_receipts: { createdBy: '0014_transfers' },
  stock_transfers: {
    createdBy: '0014_transfers',
    added: {
      register_attempted_at: '0019_transfer_register_attempt',
      register_error: '0019_transfer_register_attempt',
    },
  },
  incoming_transfers: { createdBy: '0018_incoming_transfers' },
  fiscal_submissions: { createdBy: '0021_fiscal', added: { test_mode: '0023_fiscal_test_mode' } },
  expense_categories: { createdBy: '0025_expenses' },
  expenses: { createdBy: '0025_expenses' },
  missed_sales: { createdBy: '0040_strip_first_missed_sales' },
  cash_entries: { createdBy: '0042_cash_book' },
};

export interface SyncHistoryEntry {
  table: string;
  appendOnly: boolean;
  /** The first generated migration that captures the table. */
  joinedBy: MigrationName;
  /** The hand-written migration that took it off the list, if any. */
  leftBy?: MigrationName;
}

/**
 * Every table that was ever synced, in the order the generated files list them (the order of
 * `SYNCED_TABLES`, with the audit log among the core tables while it was synced).
 */
export const SYNC_HISTORY: readonly SyncHistoryEntry[] = [
  { table: 'store', appendOnly: false, joinedBy: '0001_sync_triggers' },
  { table: 'users', appendOnly: false, joinedBy: '0001_sync_triggers' },
  { table: 'payment_accounts', appendOnly: false, joinedBy: '0001_sync_triggers' },
  // The activity log stays on the shop's PC since 0029, which dropped its capture by hand.
  { table: 'audit_log', appendOnly: true, joinedBy: '0001_sync_triggers', leftBy: '0029_audit_log_detach' },
  { table: 'manufacturers', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'categories', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'generics', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'products', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'product_units', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'product_barcodes', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'product_generics', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'batches', appendOnly: false, joinedBy: '0004_sync_triggers' },
  { table: 'stock_movements', appendOnly: true, joinedBy: '0004_sync_triggers' },
  { table: 'suppliers', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'purchases', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'purchase_lines', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'purchase_returns', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'purchase_return_lines', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'supplier_ledger', appendOnly: true, joinedBy: '0006_sync_triggers' },
  { table: 'supplier_payments', appendOnly: false, joinedBy: '0006_sync_triggers' },
  { table: 'customers', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'customer_ledger', appendOnly: true, joinedBy: '0009_sync_triggers' },
  { table: 'customer_payments', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'shifts', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'sales', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'sale_lines', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'sale_payments', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'sale_returns', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'sale_return_lines', appendOnly: false, joinedBy: '0009_sync_triggers' },
  { table: 'fiscal_submissions', appendOnly: false, joinedBy: '0022_sync_triggers' },
  { table: 'devices', appendOnly: false, joinedBy: '0013_sync_triggers' },
  { table: 'stock_transfers', appendOnly: false, joinedBy: '0015_sync_triggers' },
  { table: 'stock_transfer_lines', appendOnly: false, joinedBy: '0015_sync_triggers' },
  { table: 'stock_transfer_receipts', appendOnly: false, joinedBy: '0015_sync_triggers' },
  { table: 'stock_transfer_receipt_lines', appendOnly: false, joinedBy: '0015_sync_triggers' },
  { table: 'expense_categories', appendOnly: false, joinedBy: '0026_sync_triggers' },
  { table: 'expenses', appendOnly: false, joinedBy: '0026_sync_triggers' },
  { table: 'missed_sales', appendOnly: false, joinedBy: '0041_sync_triggers' },
  { table: 'cash_entries', appendOnly: true, joinedBy: '0043_sync_triggers' },
];
