// What the audit log knows about the keys of its rows' details: the areas its filter offers,
// which numbers are money, which values name another record (and of what kind), which keys are
// bookkeeping never shown, and how each kind's names are read. Used by the audit log's reads,
// its sentences and its detail dialog.

/** Filter areas in the order the filter lists them; the filter value is the area and a dot. */
export const AUDIT_AREAS = [
  'auth',
  'sales',
  'purchasing',
  'inventory',
  'transfers',
  'catalog',
  'customers',
  'expenses',
  'fiscal',
  'devices',
  'setup',
  'cloud',
  'backup',
  'shift',
  'store',
  'system',
  'users',
  'payment_accounts',
] as const;
export type AuditArea = (typeof AUDIT_AREAS)[number];

/** The areas a store's filter offers: transfers only once the store uses them. */
export function auditAreas(transfersInUse: boolean): AuditArea[] {
  return AUDIT_AREAS.filter((area) => area !== 'transfers' || transfersInUse);
}

/** Numbers under these keys are paisa and are shown as rupees. */
export const AUDIT_MONEY_KEYS: ReadonlySet<string> = new Set([
  'amount',
  'total',
  'discount',
  'refund',
  'refundAmount',
  'paid',
  'credit',
  'creditAmount',
  'expectedCash',
  'countedCash',
  'difference',
  'mrp',
  'mrpPerPack',
  'price',
  'tradePrice',
  'lineTotal',
  'net',
  'tax',
  'cash',
  'value',
  'limit',
  'creditLimit',
  'balance',
  'received',
  'change',
  'openingCash',
  'openingBalance',
  'previous',
  'counted',
  'expected',
  'rounding',
]);

/** The kinds of record whose names the audit log can look up. */
export const LOOKUP_KINDS = [
  'products',
  'product_units',
  'batches',
  'users',
  'customers',
  'suppliers',
  'categories',
  'manufacturers',
  'generics',
  'payment_accounts',
  'devices',
  'expense_categories',
  'sales',
  'sale_returns',
  'purchases',
  'stock_transfers',
  'expenses',
] as const;
export type LookupKind = (typeof LOOKUP_KINDS)[number];

export function isLookupKind(kind: string | null | undefined): kind is LookupKind {
  return kind != null && (LOOKUP_KINDS as readonly string[]).includes(kind);
}

const REFERENCE_KEYS: Readonly<Record<string, LookupKind>> = {
  productId: 'products',
  catalogProductId: 'products',
  userId: 'users',
  cashierId: 'users',
  handledBy: 'users',
  approvedBy: 'users',
  customerId: 'customers',
  supplierId: 'suppliers',
  categoryId: 'categories',
  manufacturerId: 'manufacturers',
  genericId: 'generics',
  paymentAccountId: 'payment_accounts',
  accountId: 'payment_accounts',
  refundAccountId: 'payment_accounts',
  saleId: 'sales',
  purchaseId: 'purchases',
  batchId: 'batches',
  unitId: 'product_units',
  packUnitId: 'product_units',
  deviceId: 'devices',
  transferId: 'stock_transfers',
  returnId: 'sale_returns',
  expenseId: 'expenses',
};

/** The kind a details key names in a row of `action`, or null when the key is no reference. */
export function referenceKind(key: string, action: string): LookupKind | null {
  if (!Object.hasOwn(REFERENCE_KEYS, key)) return null;
  // Expenses keep categories of their own.
  if (key === 'categoryId' && action.startsWith('expenses.')) return 'expense_categories';
  return REFERENCE_KEYS[key];
}

/** Bookkeeping keys the detail dialog never shows. */
export const AUDIT_HIDDEN_KEYS: ReadonlySet<string> = new Set([
  'id',
  'storeId',
  'masterId',
  'catalogItemId',
  'lineId',
  'movementId',
  'paymentId',
  'receiptId',
  'docId',
  'refId',
  'shiftId',
  'nonce',
  'machineId',
]);

/**
 * Per kind, a read of (id, label) that ends with "IN": the caller appends the placeholder list.
 * Its first parameter is the store id, then the ids.
 */
export const LOOKUP_SQL: Readonly<Record<LookupKind, string>> = {
  products: "SELECT id, trim(name || ' ' || coalesce(strength, '')) FROM products WHERE store_id = ? AND id IN",
  product_units:
    "SELECT u.id, u.name || ' of ' || trim(coalesce(p.name, '') || ' ' || coalesce(p.strength, '')) FROM product_units u LEFT JOIN products p ON p.id = u.product_id WHERE u.store_id = ? AND u.id IN",
  batches:
    "SELECT b.id, 'Batch ' || coalesce(b.batch_no, '') || ' of ' || coalesce(p.name, '') || ' ' || coalesce(p.strength, '') FROM batches b LEFT JOIN products p ON p.id = b.product_id WHERE b.store_id = ? AND b.id IN",
  users: 'SELECT id, name FROM users WHERE store_id = ? AND id IN',
  customers: 'SELECT id, name FROM customers WHERE store_id = ? AND id IN',
  suppliers: 'SELECT id, name FROM suppliers WHERE store_id = ? AND id IN',
  categories: 'SELECT id, name FROM categories WHERE store_id = ? AND id IN',
  manufacturers: 'SELECT id, name FROM manufacturers WHERE store_id = ? AND id IN',
  generics: 'SELECT id, name FROM generics WHERE store_id = ? AND id IN',
  payment_accounts: 'SELECT id, name FROM payment_accounts WHERE store_id = ? AND id IN',
  devices: 'SELECT id, name FROM devices WHERE store_id = ? AND id IN',
  expense_categories: 'SELECT id, name FROM expense_categories WHERE store_id = ? AND id IN',
  sales: 'SELECT id, invoice_no FROM sales WHERE store_id = ? AND id IN',
  sale_returns: 'SELECT id, return_no FROM sale_returns WHERE store_id = ? AND id IN',
  purchases:
    "SELECT pu.id, 'Bill ' || coalesce(pu.supplier_invoice_no, '') || coalesce(' from ' || s.name, '') FROM purchases pu LEFT JOIN suppliers s ON s.id = pu.supplier_id WHERE pu.store_id = ? AND pu.id IN",
  stock_transfers: "SELECT id, coalesce(transfer_no, '') || ' to ' || coalesce(to_store_name, '') FROM stock_transfers WHERE store_id = ? AND id IN",
  expenses: 'SELECT id, category_name FROM expenses WHERE store_id = ? AND id IN',
};
