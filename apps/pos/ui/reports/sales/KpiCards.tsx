// The dashboard's six figures, each in the compact rupee form with the exact amount as its tooltip.
import { compactRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Card } from '../../kit/ui/Card';
import { cn } from '../../kit/ui/cn';
import type { DashboardSummary } from './dashboard_summary';
import { marginText } from './statement_lines';

function Kpi({ label, paisa, note, danger = false }: { label: string; paisa: number; note?: string; danger?: boolean }) {
  const amount = compactRupees(paisa);
  return (
    <Card className="flex flex-col gap-1 p-4" data-testid="kpi-card">
      <span className="text-xs text-muted">{label}</span>
      <span className={cn('text-xl font-semibold', danger && 'text-danger')} title={amount.exact}>
        {amount.text}
      </span>
      {note !== undefined ? <span className="text-xs text-muted">{note}</span> : null}
    </Card>
  );
}

export function KpiCards({ summary }: { summary: DashboardSummary }) {
  const t = useLookup();
  const text = (key: string, args?: Record<string, unknown>) => t(`reports.dashboard.${key}`, args);
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
      <Kpi label={text('netSales')} paisa={summary.netSales} note={text('invoices', { count: summary.invoices })} />
      <Kpi label={text('profit')} paisa={summary.profit} note={text('margin', { margin: marginText(summary.marginPct) })} danger={summary.profit < 0} />
      <Kpi label={text('expenses')} paisa={summary.expenses} />
      <Kpi label={text('netProfit')} paisa={summary.netProfit} danger={summary.netProfit < 0} />
      <Kpi label={text('discounts')} paisa={summary.discount} note={text('returned', { amount: compactRupees(summary.returns).exact })} />
      <Kpi label={text('creditSales')} paisa={summary.creditSales} note={text('onAccounts')} />
    </div>
  );
}
