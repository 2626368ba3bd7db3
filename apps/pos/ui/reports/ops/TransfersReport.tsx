// The transfers report: four cards (sent, received, lost on the way, on its way now) over the
// table of transfers by branch.
import { periodLabel, ReportTable, useReportData, type Period, type ReportColumn } from '../../backoffice';
import { readsUntil } from '../../data';
import { formatRupees } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { cn } from '../../kit/ui/cn';
import { transfersReport, type TransferBranchRow } from './transfers_report';

function FigureCard({ title, amount, note, danger = false }: { title: string; amount: number; note: string; danger?: boolean }) {
  return (
    <Card>
      <CardHeader>
        <CardDescription>{title}</CardDescription>
        <CardTitle className={cn('text-2xl tabular-nums', danger && 'text-danger')}>{formatRupees(amount)}</CardTitle>
      </CardHeader>
      <CardContent className="text-xs text-muted">{note}</CardContent>
    </Card>
  );
}

export function TransfersReport({ period }: { period: Period }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const report = useReportData((signal) => (ctx === null ? Promise.resolve(null) : transfersReport(readsUntil(ctx, signal), period)), [ctx, period.from, period.to]);
  const data = report.data;

  const money = (header: string, value: (r: TransferBranchRow) => number): ReportColumn<TransferBranchRow> => ({ header, value, format: 'rs', total: true });
  const count = (header: string, value: (r: TransferBranchRow) => number): ReportColumn<TransferBranchRow> => ({ header, value, format: 'number', total: true });
  const columns: ReportColumn<TransferBranchRow>[] = [
    { header: t('reports.transfers.branch'), value: (r) => r.name ?? '-', width: 24 },
    count(t('reports.transfers.sentCount'), (r) => r.sentCount),
    money(t('reports.transfers.sentCost'), (r) => r.sentCost),
    money(t('reports.transfers.shortOnSent'), (r) => r.shortOnSent),
    count(t('reports.transfers.receivedCount'), (r) => r.receivedCount),
    money(t('reports.transfers.receivedCost'), (r) => r.receivedCost),
    money(t('reports.transfers.shortOnReceived'), (r) => r.shortOnReceived),
  ];

  return (
    <div className="flex flex-col gap-4">
      {report.error !== null ? <p role="alert" className="text-danger">{report.error}</p> : null}
      {data !== null ? (
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          <FigureCard title={t('reports.transfers.sent')} amount={data.sentCost} note={t('reports.transfers.sentHint', { count: data.sentCount })} />
          <FigureCard title={t('reports.transfers.received')} amount={data.receivedCost} note={t('reports.transfers.receivedHint', { count: data.receivedCount })} />
          <FigureCard title={t('reports.transfers.losses')} amount={data.transitLoss} note={t('reports.transfers.lossesHint')} danger={data.transitLoss > 0} />
          <FigureCard
            title={t('reports.transfers.inTransit')}
            amount={data.inTransit.cost}
            note={`${t('reports.transfers.inTransitHint', { count: data.inTransit.count })} · ${t('reports.transfers.asOfNow')}`}
          />
        </div>
      ) : null}
      <div className="flex flex-col gap-1">
        <h3 className="font-semibold">{t('reports.transfers.byBranch')}</h3>
        <p className="text-muted">{t('reports.transfers.hint')}</p>
      </div>
      <ReportTable
        title={t('reports.transfers.title')}
        subtitle={periodLabel(period)}
        columns={columns}
        rows={data?.branches ?? []}
        rowKey={(r) => r.storeId}
        empty={t('reports.transfers.none')}
        loading={report.loading}
      />
    </div>
  );
}
