// The command palette's rules, apart from its view: which searches a query starts, how items
// score against the typed text, and which fixed entries a user is offered. The services under
// these searches do not check permissions, so the gates here are what keeps a cashier away from
// customer data, other pages' settings and backups.
import { hasPermission, type PermissionHolder } from '../../data';
import type { LanMode } from '../../kit/store/app_store';
import { visibleNavItems, type NavFlags, type NavItem } from './nav';

/** Shorter queries (after trimming) show only the fixed groups. */
export const PALETTE_MIN_QUERY = 2;
/** Quiet time after the last keystroke before the searches start. */
export const PALETTE_DEBOUNCE_MS = 120;
export const PALETTE_PRODUCT_LIMIT = 6;
export const PALETTE_CUSTOMER_LIMIT = 5;

/** Item values of search results; they are matches already and always score 1. */
const RESULT_PREFIXES = ['invoice ', 'product ', 'customer '] as const;

export function scorePaletteItem(value: string, search: string): number {
  if (RESULT_PREFIXES.some((prefix) => value.startsWith(prefix))) return 1;
  return value.toLowerCase().includes(search.trim().toLowerCase()) ? 0.5 : 0;
}

/** What one query asks for; null when it is too short to search at all. */
export interface PaletteSearchPlan {
  text: string;
  products: boolean;
  customers: boolean;
  /** The invoice number to look up, or null when the query has no digit. */
  invoice: string | null;
}

export function planPaletteSearch(query: string, user: PermissionHolder): PaletteSearchPlan | null {
  const text = query.trim();
  if (text.length < PALETTE_MIN_QUERY) return null;
  return {
    text,
    products: hasPermission(user, 'lookup_stock'),
    customers: hasPermission(user, 'manage_customers'),
    invoice: /\d/.test(text) ? text.toUpperCase() : null,
  };
}

export interface PaletteResults<Product, Customer, Sale> {
  products: Product[];
  customers: Customer[];
  invoice: Sale | null;
}

/** The reads behind the searches; a group whose service is not given stays out. */
export interface PaletteServices<Product, Customer, Sale> {
  searchSellable?: (text: string, limit: number) => Promise<Product[]>;
  listCustomers?: (text: string, limit: number) => Promise<Customer[]>;
  findSaleByInvoice?: (invoiceNo: string) => Promise<Sale | null>;
}

export function emptyPaletteResults<P, C, S>(): PaletteResults<P, C, S> {
  return { products: [], customers: [], invoice: null };
}

async function settle<T>(read: (() => Promise<T>) | null, unasked: T, previous: T): Promise<T> {
  if (read === null) return unasked;
  try {
    return await read();
  } catch {
    return previous;
  }
}

/** Runs the plan's searches in parallel; a failed search keeps its previous results. */
export async function runPaletteSearch<P, C, S>(
  plan: PaletteSearchPlan,
  services: PaletteServices<P, C, S>,
  previous: PaletteResults<P, C, S>,
): Promise<PaletteResults<P, C, S>> {
  const { searchSellable, listCustomers, findSaleByInvoice } = services;
  const invoiceNo = plan.invoice;
  const [products, customers, invoice] = await Promise.all([
    settle(plan.products && searchSellable ? () => searchSellable(plan.text, PALETTE_PRODUCT_LIMIT) : null, [], previous.products),
    settle(plan.customers && listCustomers ? () => listCustomers(plan.text, PALETTE_CUSTOMER_LIMIT) : null, [], previous.customers),
    settle(invoiceNo !== null && findSaleByInvoice ? () => findSaleByInvoice(invoiceNo) : null, null, previous.invoice),
  ]);
  return { products, customers, invoice };
}

/**
 * Searches one query after another, handing on only the answers of the newest query: a slow
 * answer to an older query never replaces what a newer one found. A short query clears the
 * results and outdates every search still running.
 */
export class PaletteSearch<P, C, S> {
  private latest = 0;
  private results: PaletteResults<P, C, S> = emptyPaletteResults();

  constructor(
    private readonly services: PaletteServices<P, C, S>,
    private readonly onResults: (results: PaletteResults<P, C, S>) => void,
  ) {}

  async search(query: string, user: PermissionHolder): Promise<void> {
    const ticket = ++this.latest;
    const plan = planPaletteSearch(query, user);
    if (plan === null) {
      this.publish(emptyPaletteResults());
      return;
    }
    const results = await runPaletteSearch(plan, this.services, this.results);
    if (ticket === this.latest) this.publish(results);
  }

  /** Outdates every running search (the palette closed). */
  reset(): void {
    this.latest++;
    this.results = emptyPaletteResults();
  }

  private publish(results: PaletteResults<P, C, S>): void {
    this.results = results;
    this.onResults(results);
  }
}

/** The settings pages the palette offers, in order; "payment-accounts" is labelled "payments". */
export const PALETTE_SETTINGS_PAGES = [
  'store',
  'preferences',
  'themes',
  'users',
  'payment-accounts',
  'printer',
  'counters',
  'backup',
  'cloud',
  'about',
] as const;

export type PaletteSettingsPage = (typeof PALETTE_SETTINGS_PAGES)[number];

export interface PaletteSettingsEntry {
  page: PaletteSettingsPage;
  path: string;
  labelKey: string;
}

/** The settings pages for this user on this PC: none without `manage_settings`, counters only on the main PC. */
export function paletteSettingsPages(user: PermissionHolder, lanMode: LanMode): PaletteSettingsEntry[] {
  if (!hasPermission(user, 'manage_settings')) return [];
  return PALETTE_SETTINGS_PAGES.filter((page) => page !== 'counters' || lanMode === 'main').map((page) => ({
    page,
    path: `/app/settings/${page}`,
    labelKey: `settings.nav.${page === 'payment-accounts' ? 'payments' : page}`,
  }));
}

/** The key hint a "Go to" entry shows. */
export function navKeyHint(item: NavItem): string | null {
  if (item.key === 'sell') return 'F1';
  if (item.key === 'purchases') return 'F3';
  return null;
}

/** The "Go to" group: the sidebar's entries, then the settings pages. */
export function paletteGoTo(
  user: PermissionHolder,
  flags: NavFlags,
  lanMode: LanMode,
): { nav: NavItem[]; settings: PaletteSettingsEntry[] } {
  return { nav: visibleNavItems(user, flags), settings: paletteSettingsPages(user, lanMode) };
}

export type PaletteAction = 'backup' | 'lock' | 'signOut';

/** The "Actions" group: "Back up now" only with `backup_restore`. */
export function paletteActions(user: PermissionHolder): PaletteAction[] {
  return hasPermission(user, 'backup_restore') ? ['backup', 'lock', 'signOut'] : ['lock', 'signOut'];
}
