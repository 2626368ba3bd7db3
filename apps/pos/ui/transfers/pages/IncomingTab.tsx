// The incoming tab: transfers on their way here and the receipts booked, with one claim or
// completion at a time. A claim opens the receive dialog; a booked receipt is completed with
// the cloud at once, and a receipt left finishing can be retried.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, ServiceCallError } from '../../data';
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { DataTableCell, DataTableRow } from '../../kit/ui/DataTable';
import { Spinner } from '../../kit/ui/Spinner';
import type { IncomingRow } from '../lists/incoming_rows';
import type { IncomingPayload } from '../receive/incoming_payload';
import { claimTransfer, completeReceipt } from '../receive/receive_flow';
import { ReceiveTransferDialog } from '../receive/ReceiveTransferDialog';
import type { TransferReceipt } from '../receive/receive_transfer';
import { TransferTable } from './TransferTable';

const BADGES = { new: 'neutral', claimed: 'warn', finishing: 'warn', received: 'ok' } as const;

export function IncomingTab({ rows, onChanged }: { rows: IncomingRow[] | null; onChanged(): void }) {
  const t = useLookup();
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [receiving, setReceiving] = useState<IncomingPayload | null>(null);

  const run = async (id: string, action: () => Promise<void>) => {
    if (running !== null) return;
    setRunning(id);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorMessage(failure, t));
    } finally {
      setRunning(null);
      onChanged();
    }
  };
  const claim = (row: IncomingRow) => run(row.id, async () => setReceiving(await claimTransfer(row.id)));
  const complete = (receipt: TransferReceipt, first: boolean, number = receipt.receiptNo) =>
    run(receipt.transferId, async () => {
      const outcome = await completeReceipt(receipt, { wakeSyncOnFailure: first });
      if (first) toast.success(t(outcome === 'confirmed' ? 'transfers.incoming.received' : 'transfers.incoming.receivedOffline', { number }));
      else if (outcome === 'confirmed') toast.success(t('transfers.incoming.confirmed'));
      else throw new ServiceCallError('CLOUD_OFFLINE', 'the cloud could not be reached');
    });
  const status = (row: IncomingRow) => {
    const short = row.state === 'received' && (row.receipt?.totalCostLost ?? 0) > 0;
    const key = short ? 'receivedShort' : row.state;
    return (
      <Badge variant={short ? 'danger' : BADGES[row.state]} className="gap-1">
        {row.state === 'finishing' ? <Spinner className="size-3" /> : null}
        {t(`transfers.incoming.status.${key}`, { amount: formatRupees(row.receipt?.totalCostLost ?? 0) })}
      </Badge>
    );
  };
  const action = (row: IncomingRow) => {
    const busy = running === row.id;
    if (row.state === 'new' || row.state === 'claimed')
      return (
        <Button size="sm" loading={busy} disabled={running !== null} onClick={() => void claim(row)}>
          {t(row.state === 'new' ? 'transfers.incoming.actions.receive' : 'transfers.incoming.actions.continue')}
        </Button>
      );
    if (row.state === 'finishing' && row.receipt !== null)
      return (
        <Button size="sm" variant="secondary" loading={busy} disabled={running !== null} onClick={() => void complete(row.receipt!, false)}>
          {t('transfers.incoming.actions.retry')}
        </Button>
      );
    return null;
  };

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('transfers.incoming.intro')}</p>
      {error !== null ? <p role="alert" className="text-danger">{error}</p> : null}
      {rows?.some((r) => r.state === 'finishing') ? <p className="text-warn-ink">{t('transfers.incoming.finishingNote')}</p> : null}
      <TransferTable
        headers={['number', 'fromBranch', 'date', 'costValue', 'status'].map((c) => t(`transfers.columns.${c}`)).concat('')}
        loading={rows === null}
        empty={rows !== null && rows.length === 0 ? t('transfers.incoming.empty') : null}
      >
        {rows?.map((row) => (
          <DataTableRow key={row.id} data-transfer={row.id}>
            <DataTableCell>
              <div className="font-mono">{row.transferNo}</div>
              {row.receipt !== null && row.receipt.receiptNo !== row.transferNo ? (
                <div className="text-[12px] text-muted">{t('transfers.incoming.receiptNo', { number: row.receipt.receiptNo })}</div>
              ) : null}
            </DataTableCell>
            <DataTableCell>{row.fromStoreName}</DataTableCell>
            <DataTableCell>{formatDateTime(row.date)}</DataTableCell>
            <DataTableCell>{formatRupees(row.totalCost)}</DataTableCell>
            <DataTableCell>{status(row)}</DataTableCell>
            <DataTableCell className="text-right">{action(row)}</DataTableCell>
          </DataTableRow>
        ))}
      </TransferTable>
      {receiving !== null ? (
        <ReceiveTransferDialog
          payload={receiving}
          onClose={() => setReceiving(null)}
          onReceived={(receipt) => {
            setReceiving(null);
            void complete(receipt, true, receiving.transferNo);
          }}
        />
      ) : null}
    </div>
  );
}
