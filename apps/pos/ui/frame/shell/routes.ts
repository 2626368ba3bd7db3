// The page's route table as data: every path the router knows and what guards it. The router
// is built from these rows; a guarded screen is shown only to a user with the permission, and
// anyone else is sent to the sell screen without seeing it.
import { hasPermission, type Permission, type PermissionHolder } from '../../data';
import { SETUP_STEPS, SETUP_STEP_SLUGS } from '../setup/setup_step';

/** Where a guarded route sends a user who lacks its permission. */
export const FORBIDDEN_FALLBACK_PATH = '/app/sell';

export const LIVE_SALES_PATH = '/app/live';

/** Paths open before sign-in. */
export const PUBLIC_PATHS = ['/', '/start', '/pair', '/login', '/forgot', '/lock', '/setup'] as const;

/** The children of "/setup", in wizard order. */
export const SETUP_CHILDREN: readonly string[] = SETUP_STEPS.map((step) => SETUP_STEP_SLUGS[step]);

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

/** Settings tabs that check `manage_settings` again inside the settings route. */
export const RECHECKED_SETTINGS_TABS = ['counters', 'tax'] as const;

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
