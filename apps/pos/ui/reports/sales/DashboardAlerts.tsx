// The dashboard's "Top items" beside its "Alerts": expiring batches, the reorder list and the
// products below their reorder level.
import { formatRupees, productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import type { DashboardSummary } from './dashboard_summary';
import { lowStockText } from './low_stock_text';

export type DashboardLink = 'products' | 'expiry' | 'reorder';

export function DashboardAlerts({ summary, onOpen }: { summary: DashboardSummary; onOpen(id: DashboardLink): void }) {
  const t = useLookup();
  const text = (key: string) => t(`reports.dashboard.${key}`);
  return (
    <div className="grid gap-3 md:grid-cols-2">
      <Card className="flex flex-col gap-2 p-4">
        <div className="flex items-center justify-between">
          <h3 className="font-semibold">{text('topItems')}</h3>
          <Button variant="ghost" size="sm" onClick={() => onOpen('products')}>
            {text('seeAll')}
          </Button>
        </div>
        {summary.topItems.length === 0 ? <p className="text-sm text-muted">{text('noTopItems')}</p> : null}
        <ul className="flex flex-col gap-1">
          {summary.topItems.map((item) => (
            <li key={item.productId} className="flex justify-between gap-3 text-sm">
              <span>{productLabel(item.name, item.strength)}</span>
              <span className="tabular-nums">{formatRupees(item.netSales)}</span>
            </li>
          ))}
        </ul>
      </Card>
      <Card className="flex flex-col gap-2 p-4">
        <h3 className="font-semibold">{text('alerts')}</h3>
        <button type="button" className="flex justify-between gap-3 text-left text-sm hover:underline" onClick={() => onOpen('expiry')}>
          <span>{text('expiring')}</span>
          <span className={summary.expiryAlerts > 0 ? 'font-semibold text-danger' : 'text-muted'}>{summary.expiryAlerts}</span>
        </button>
        <button type="button" className="self-start text-sm text-accent hover:underline" onClick={() => onOpen('reorder')}>
          {text('reorderList')}
        </button>
        {summary.lowStock.length === 0 ? <p className="text-sm text-muted">{text('noLowStock')}</p> : null}
        <ul className="flex flex-col gap-1">
          {summary.lowStock.map((row) => (
            <li key={row.productId} className="flex justify-between gap-3 text-sm">
              <span>{productLabel(row.name, row.strength)}</span>
              <span className="tabular-nums">{lowStockText(row)}</span>
            </li>
          ))}
        </ul>
      </Card>
    </div>
  );
}
