// The sidebar's entries in display order and which of them a user sees. The palette's "Go to"
// group shows the same entries with the same inputs, so both read visibleNavItems.
import {
  ArrowLeftRight,
  BookOpen,
  CalendarClock,
  ChartColumn,
  Package,
  Settings,
  ShoppingCart,
  Truck,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';

import { hasPermission, type Permission, type PermissionHolder } from '../../data';
import type { LanMode } from '../../kit/store/app_store';

export type NavKey =
  | 'sell'
  | 'inventory'
  | 'purchases'
  | 'expenses'
  | 'cashBook'
  | 'transfers'
  | 'expiry'
  | 'customers'
  | 'reports'
  | 'settings';

export interface NavItem {
  key: NavKey;
  path: string;
  permission: Permission;
  icon: LucideIcon;
  /** Shown only when the store does not use shifts. */
  withoutShifts?: true;
  /** Shown only when cloud backup is linked on this PC and the PC is no counter. */
  needsCloud?: true;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { key: 'sell', path: '/app/sell', permission: 'sell', icon: ShoppingCart },
  { key: 'inventory', path: '/app/inventory', permission: 'lookup_stock', icon: Package },
  { key: 'purchases', path: '/app/purchases', permission: 'manage_purchases', icon: Truck },
  { key: 'expenses', path: '/app/expenses', permission: 'manage_expenses', icon: Wallet },
  { key: 'cashBook', path: '/app/cash', permission: 'manage_expenses', icon: BookOpen, withoutShifts: true },
  { key: 'transfers', path: '/app/transfers', permission: 'manage_transfers', icon: ArrowLeftRight, needsCloud: true },
  { key: 'expiry', path: '/app/expiry', permission: 'adjust_stock', icon: CalendarClock },
  { key: 'customers', path: '/app/customers', permission: 'manage_customers', icon: Users },
  { key: 'reports', path: '/app/reports', permission: 'view_reports', icon: ChartColumn },
  { key: 'settings', path: '/app/settings/store', permission: 'manage_settings', icon: Settings },
];

export interface NavFlags {
  /** Cloud backup is linked on this PC, which is no counter. */
  cloud: boolean;
  /** The store uses shifts. */
  shifts: boolean;
}

export function visibleNavItems(user: PermissionHolder, flags: NavFlags): NavItem[] {
  return NAV_ITEMS.filter(
    (item) =>
      hasPermission(user, item.permission) &&
      (item.needsCloud !== true || flags.cloud) &&
      (item.withoutShifts !== true || !flags.shifts),
  );
}

/** `cloud` of visibleNavItems: never on a counter, else what the cloud status says. */
export function cloudLinked(lanMode: LanMode, status: { linked?: unknown } | null | undefined): boolean {
  return lanMode !== 'counter' && status?.linked === true;
}

/** `shifts` of visibleNavItems: the store's "use shifts", on while unset. */
export function shiftsInUse(store: { useShifts?: boolean | null } | null | undefined): boolean {
  return store?.useShifts ?? true;
}

export function navLabelKey(key: NavKey): string {
  return `shell.nav.${key}`;
}

/** An entry is active while the address begins with its path; settings covers all its tabs. */
export function isNavItemActive(item: NavItem, pathname: string): boolean {
  return pathname.startsWith(item.key === 'settings' ? '/app/settings' : item.path);
}

/** The tour anchor an entry carries, which the getting-started tour rings. */
export function tourAnchor(key: string): string {
  return `nav-${key}`;
}

/** The getting-started tour's steps; each rings the nav entry of the same key. */
export const TOUR_STEPS = ['sell', 'purchases', 'settings'] as const satisfies readonly NavKey[];
