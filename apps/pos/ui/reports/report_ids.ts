// The reports the reports screen offers, in the order of its list, each with the catalogue key
// of its title. Views and the screen name a report by its id.

export const REPORT_IDS = [
  { id: 'dashboard', titleKey: 'reports.screen.titles.dashboard' },
  { id: 'pnl', titleKey: 'reports.screen.titles.pnl' },
  { id: 'products', titleKey: 'reports.screen.titles.products' },
  { id: 'companies', titleKey: 'reports.screen.titles.companies' },
  { id: 'salesBy', titleKey: 'reports.screen.titles.salesBy' },
  { id: 'purchases', titleKey: 'reports.screen.titles.purchases' },
  { id: 'stock', titleKey: 'reports.screen.titles.stock' },
  { id: 'reorder', titleKey: 'reports.screen.titles.reorder' },
  { id: 'expiry', titleKey: 'reports.screen.titles.expiry' },
  { id: 'transfers', titleKey: 'reports.screen.titles.transfers' },
  { id: 'shifts', titleKey: 'reports.screen.titles.shifts' },
  { id: 'audit', titleKey: 'reports.screen.titles.audit' },
  { id: 'tax', titleKey: 'reports.screen.titles.tax' },
] as const;

export type ReportId = (typeof REPORT_IDS)[number]['id'];

/** Reports of the stock as it stands: no period, "As of now" under the title. */
export const SNAPSHOT_REPORTS: ReadonlySet<ReportId> = new Set<ReportId>(['stock', 'reorder', 'expiry']);

export function reportTitleKey(id: ReportId): string {
  return REPORT_IDS.find((r) => r.id === id)?.titleKey ?? 'reports.screen.titles.dashboard';
}
