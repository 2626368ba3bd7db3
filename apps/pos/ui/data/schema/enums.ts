// The enumerated values of the store schema, in the order the database CHECKs list them. The
// typed tables use them as column value lists; screens use them for choices and validation.

export const BATCH_STATUSES = ['active', 'blocked', 'recalled'] as const;
export const CASH_ENTRY_TYPES = ['opening', 'owner_out', 'owner_in', 'move', 'count'] as const;
export const CUSTOMER_LEDGER_TYPES = ['sale_credit', 'payment', 'return_credit', 'adjustment'] as const;
export const DEVICE_KINDS = ['main', 'counter'] as const;
export const FISCAL_DOC_TYPES = ['sale', 'sale_return'] as const;
export const FISCAL_STATUSES = [
  'queued',
  'sending',
  'accepted',
  'rejected',
  'needs_check',
  'before_go_live',
] as const;
export const PAYMENT_ACCOUNT_TYPES = ['cash', 'bank', 'wallet', 'card'] as const;
export const PRODUCT_SOURCES = ['master', 'custom'] as const;
export const PURCHASE_RETURN_REASONS = ['expiry_claim', 'damage'] as const;
export const PURCHASE_STATUSES = ['draft', 'posted'] as const;
export const STOCK_MOVEMENT_TYPES = [
  'opening',
  'purchase',
  'purchase_return',
  'sale',
  'sale_return',
  'adjustment',
  'expiry_writeoff',
  'damage',
  'transfer_out',
  'transfer_in',
] as const;
export const STOCK_TRANSFER_CLOUD_STATUSES = ['local', 'registered', 'receiving', 'received', 'cancelled'] as const;
export const STOCK_TRANSFER_STATUSES = ['draft', 'sent', 'cancelled'] as const;
export const SUPPLIER_LEDGER_TYPES = ['purchase', 'purchase_return', 'payment', 'adjustment'] as const;
export const THEME_IDS = ['graphite', 'clear', 'green', 'blue', 'night'] as const;
export const USER_ROLES = ['owner', 'cashier'] as const;
