// The icon of each report in the report list.
import {
  ArrowLeftRight,
  BadgeDollarSign,
  Building2,
  CalendarClock,
  ChartColumn,
  ClipboardList,
  Clock,
  LayoutDashboard,
  Package,
  PackageSearch,
  Pill,
  Receipt,
  Truck,
  type LucideIcon,
} from 'lucide-react';

import type { ReportId } from './report_ids';

export const REPORT_ICONS: Record<ReportId, LucideIcon> = {
  dashboard: LayoutDashboard,
  pnl: BadgeDollarSign,
  products: Pill,
  companies: Building2,
  salesBy: ChartColumn,
  purchases: Truck,
  stock: Package,
  reorder: PackageSearch,
  expiry: CalendarClock,
  transfers: ArrowLeftRight,
  shifts: Clock,
  audit: ClipboardList,
  tax: Receipt,
};
