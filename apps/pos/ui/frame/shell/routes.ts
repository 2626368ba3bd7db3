// The children of "/app" as data, with what guards each. The router is built from these rows;
// a guarded screen is shown only to a user with the permission, and anyone else is sent to the
// sell screen without seeing it.
import { hasPermission, type Permission, type PermissionHolder } from '../../data';

/** Where a guarded route sends a user who lacks its permission. */
export const FORBIDDEN_FALLBACK_PATH = '/app/sell';

export const LIVE_SALES_PATH = '/app/live';

/** A child of "/app": its path and the permission its screen needs (null: none at the route). */
export interface AppRoute {
  path: string;
  permission: Permission | null;
  /** The route reads the search parameter `q`. */
  searchQ?: true;
}

/** The children of "/app"; the frame itself needs a session. */
export const APP_ROUTES: readonly AppRoute[] = [
  { path: '/app/sell', permission: 'sell' },
  { path: LIVE_SALES_PATH, permission: null },
  { path: '/app/inventory', permission: 'lookup_stock', searchQ: true },
  { path: '/app/purchases', permission: 'manage_purchases' },
  { path: '/app/expenses', permission: 'manage_expenses' },
  { path: '/app/cash', permission: 'manage_expenses' },
  { path: '/app/transfers', permission: 'manage_transfers' },
  { path: '/app/expiry', permission: 'adjust_stock' },
  { path: '/app/customers', permission: 'manage_customers', searchQ: true },
  { path: '/app/reports', permission: 'view_reports' },
  { path: '/app/settings', permission: 'manage_settings' },
];

/** The search of a route with `q`: kept only when it is a non-empty string. */
export function validateSearchQ(search: Record<string, unknown>): { q?: string } {
  const q = search.q;
  return typeof q === 'string' && q !== '' ? { q } : {};
}

/** Whether a route's guard lets the user see its screen. */
export function guardAllows(user: PermissionHolder | null, permission: Permission | null): boolean {
  if (permission === null) return true;
  return user !== null && hasPermission(user, permission);
}

export function isLiveSalesPath(pathname: string): boolean {
  return pathname === LIVE_SALES_PATH || pathname === `${LIVE_SALES_PATH}/`;
}
