// What a user may do. An owner may do everything; a cashier sells and does the few things
// around selling, plus stock transfers when the owner allowed them. Everything else a cashier
// needs goes through owner approval, after which the approving owner is the acting user.
import { DomainError, DomainErrorCode } from './errors';

export const PERMISSIONS = [
  'sell',
  'lookup_stock',
  'hold_sale',
  'receive_customer_payment',
  'manage_own_shift',
  'manage_transfers',
  'adjust_stock',
  'backup_restore',
  'give_discount_over_limit',
  'link_barcode',
  'manage_customers',
  'manage_expenses',
  'manage_payment_accounts',
  'manage_products',
  'manage_purchases',
  'manage_settings',
  'manage_users',
  'process_return',
  'quick_receive',
  'view_profit',
  'view_reports',
] as const;

export type Permission = (typeof PERMISSIONS)[number];

export const CASHIER_PERMISSIONS: ReadonlySet<Permission> = new Set<Permission>([
  'sell',
  'lookup_stock',
  'hold_sale',
  'receive_customer_payment',
  'manage_own_shift',
]);

/** The part of a signed-in user that decides permissions. */
export interface PermissionHolder {
  role: string;
  canTransfers: boolean;
}

export function hasPermission(user: PermissionHolder, permission: Permission): boolean {
  if (user.role === 'owner') return true;
  if (permission === 'manage_transfers') return user.canTransfers;
  return CASHIER_PERMISSIONS.has(permission);
}

export function assertPermission(user: PermissionHolder, permission: Permission): void {
  if (!hasPermission(user, permission)) {
    throw new DomainError(DomainErrorCode.FORBIDDEN, 'You do not have permission to do this', { permission });
  }
}
